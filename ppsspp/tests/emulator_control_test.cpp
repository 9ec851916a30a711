/*
 * Checks how the emulator's state is told from the printouts of console programs.
 * in_netplay_session is given netstat's text and the process ids directly. probe_game_state runs
 * whole against faked tools: tasklist supplies the ids, and netstat is asked only when there are
 * some.
 */
#include "ppsspp/emulator_control.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace qv::ppsspp {
namespace {

using namespace testing;

// Put before the line of each case, so the heading's own words must never pass for a connection.
const std::string kNetstatHeader = crlf({"", "Active Connections", "",
                                         "  Proto  Local Address          Foreign Address        "
                                         "State           PID"});

TEST(NetplaySession, EstablishedConnectionOfAnEmulatorToPort27312) {
  const std::vector<std::string> pids = {"4312", "77"};
  struct Case {
    const char* name;
    std::string line;
    bool expected;
  };
  // A line counts when its foreign address has port 27312, its state is exactly ESTABLISHED and
  // its last word is one of the ids. Port 127312 ends in the same digits and 04312 is the same
  // number as 4312, yet neither may match.
  const Case cases[] = {
      {"IPv4", "  TCP    192.168.1.5:50123      203.0.113.9:27312      ESTABLISHED     4312", true},
      {"IPv6", "  TCP    [::1]:50124            [2001:db8::7]:27312    ESTABLISHED     77", true},
      {"another remote port", "  TCP    10.0.0.2:50125   203.0.113.9:27400   ESTABLISHED   4312",
       false},
      {"port as local address only", "  TCP  10.0.0.2:27312  203.0.113.9:50000  ESTABLISHED  4312",
       false},
      {"another program", "  TCP    10.0.0.2:50126   203.0.113.9:27312   ESTABLISHED   999", false},
      {"pid compared byte for byte", "  TCP  10.0.0.2:1  203.0.113.9:27312  ESTABLISHED  04312",
       false},
      {"not established", "  TCP    10.0.0.2:50127   203.0.113.9:27312   TIME_WAIT   4312", false},
      {"too few words", "  TCP    10.0.0.2:50127   203.0.113.9:27312   ESTABLISHED", false},
      {"state word in lower case", "  TCP  10.0.0.2:1  203.0.113.9:27312  established  4312",
       false},
      {"longer port", "  TCP  10.0.0.2:1  203.0.113.9:127312  ESTABLISHED  4312", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(in_netplay_session(kNetstatHeader + c.line + "\r\n", pids), c.expected) << c.name;
}

class GameStateProbe : public ::testing::Test {
 protected:
  GameStateProbe() : tools_(dir_.path(), env_) {}
  // Answers only the query for the 32-bit name; the one for PPSSPPWindows64.exe gets no reply,
  // which must not hide this process.
  void running(const std::string& pid) {
    tools_.reply("tasklist", {"/FI", "IMAGENAME eq PPSSPPWindows.exe", "/NH"},
                 crlf({"", "PPSSPPWindows.exe   " + pid + " Console   1   90,000 K"}));
  }
  // The order matters: tools_ is built from the two members above it and destroyed before them.
  TempDir dir_;
  ScopedEnv env_;
  FakeTools tools_;
};

TEST_F(GameStateProbe, NotRunningNeverAsksNetstat) {
  tools_.reply("tasklist", {"/FI", "IMAGENAME eq PPSSPPWindows64.exe", "/NH"},
               "INFO: No tasks are running which match the specified criteria.\r\n");
  const auto state = probe_game_state();
  EXPECT_FALSE(state.running);
  EXPECT_FALSE(state.in_session);
  // One tasklist call for each executable name, and no netstat.
  EXPECT_EQ(tools_.programs_called(), (std::vector<std::string>{"tasklist", "tasklist"}));
  EXPECT_EQ(game_state_to_json(state).dump(), R"({"running":false,"inSession":false})");
}

TEST_F(GameStateProbe, RunningAndInSession) {
  running("880");
  tools_.reply(
      "netstat", {"-ano"},
      kNetstatHeader + crlf({"  TCP    10.0.0.2:50125   203.0.113.9:27312   ESTABLISHED   880"}));
  const auto state = probe_game_state();
  EXPECT_TRUE(state.running);
  EXPECT_TRUE(state.in_session);
}

TEST_F(GameStateProbe, RunningWithoutNetstatAnswer) {
  // No netstat reply is set up: the session is then reported as false, while the emulator still
  // counts as running.
  running("880");
  const auto state = probe_game_state();
  EXPECT_TRUE(state.running);
  EXPECT_FALSE(state.in_session);
}

}  // namespace
}  // namespace qv::ppsspp
