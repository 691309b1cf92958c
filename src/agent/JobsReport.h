#pragma once
// The jobs report: an HTML page of the chosen jobs (their properties,
// schedules and steps) in the user's documents folder, opened with the
// desktop's browser.

#include <QString>
#include <QStringList>

class QWidget;

namespace agent {

// Where the report goes: "Job_info_<program>.htm" in the documents folder.
QString JobsReportPath();
// The page's text for the jobs; values from the server are escaped.
QString JobsReportHtml(const QStringList &jobNames);
// Writes the page (replacing the file) and opens it; a failure is shown over
// `parent` and leaves no file. True when written.
bool WriteJobsDocumentation(QWidget *parent, const QStringList &jobNames);

} // namespace agent
