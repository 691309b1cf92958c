// FreeTDS's own command-line client against the real server: batches that
// create and call procedures come back as any client would see them.
#include "E2eServer.h"

namespace {

using namespace e2e;

class TsqlClient : public SuiteServer {
protected:
  static std::string run(const std::string &input) {
    const fs::path in = dir->path / "tsql.in", out = dir->path / "tsql.out";
    std::ofstream(in) << input;
    const std::string cmd = "env TDSVER=7.0 LANG=C.UTF-8 tsql -H 127.0.0.1 -p " + std::to_string(server->port()) +
                            " -U sa -P '" + kSaPassword + "' < " + in.string() + " > " + out.string() + " 2>&1";
    std::system(cmd.c_str());
    std::ifstream f(out);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
};

TEST_F(TsqlClient, ProcedureOutputParameterAndReturnStatus) {
  const std::string out = run("create procedure dbo.p_twice @a int, @b int output as select @b = @a * 2 return 7\n"
                              "go\n"
                              "declare @r int, @x int\n"
                              "exec @r = dbo.p_twice 21, @x output\n"
                              "select 'rc=' + convert(varchar, @r) + ';x=' + convert(varchar, @x) as answer\n"
                              "go\n"
                              "exit\n");
  EXPECT_NE(out.find("rc=7;x=42"), std::string::npos) << out;
  EXPECT_EQ(out.find("Msg "), std::string::npos) << out;
}

TEST_F(TsqlClient, ErrorsInsideAProcedureNameTheProcedure) {
  const std::string out = run("create procedure dbo.p_fails as select * from no_such_table\n"
                              "go\n"
                              "exec dbo.p_fails\n"
                              "go\n"
                              "exit\n");
  EXPECT_NE(out.find("Msg 208"), std::string::npos) << out;
  EXPECT_NE(out.find("p_fails"), std::string::npos) << out;
}

} // namespace
