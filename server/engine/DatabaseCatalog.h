#pragma once
// The databases of the server as a whole: master's sysdatabases rows and the
// engine's list kept in step, their files found, made and let go through the
// storage service. Detaching and renaming give 0, or the number of the error
// the procedure calling them reports.

#include <string>
#include <string_view>
#include <vector>

namespace septima::srv {

class SessionImpl;

namespace databases {

// The files (Windows paths, primary first) attached as database `name`
// (CREATE DATABASE ... FOR ATTACH, which sp_attach_db runs). Throws SqlError:
// 1801 the name is taken, 5105 a file cannot be found or used, 5172 not a
// database's primary file, 5173 a file that belongs to none of it, 5120 a
// file another database has, 226 inside a transaction.
void attach(SessionImpl &s, std::string_view name, const std::vector<std::string> &windowsFiles);
// A database no session uses let go of, its files kept whole: 15010 no such
// database, 7940 a system database, 3703 in use, 226 inside a transaction.
int detach(SessionImpl &s, std::string_view name);
// 911 no such database, 5030 another session uses it.
int rename(SessionImpl &s, std::string_view oldName, std::string_view newName);

} // namespace databases
} // namespace septima::srv
