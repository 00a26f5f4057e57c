// The game keeps System/NetConnect.dat: a first start in a fresh folder writes the defaults with
// the start-up dialog's (empty) names, a later start reads the file, shows its names in the
// dialog and writes them back unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/e2e_game.h"
#include "support/spawned_process.h"
#include "support/test_util.h"

namespace fs = std::filesystem;

namespace net_connect_file_e2e {
namespace {

// The sample folder as a player's first start finds it: no System folder yet.
fs::path MakeGameFolder() {
  const fs::path dir = e2e_game::FreshGame("game");
  fs::remove(dir / "Vantorel.lock");
  fs::remove_all(dir / "System");
  return dir;
}

int RunHeadless(const fs::path& game) {
  vt::test::SpawnedProcess p(std::string(VT_BINARY_DIR) + "/vantorel",
                             {"--data", game.string(), "--frames", "30"},
                             {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "VT_DEVICE=recording"});
  return p.wait(120);
}

std::string History() {
  std::string t;
  for (int i = 0; i < 10; ++i) t += "000.000.000.000:46318,46318-00000000,00000000\r\n";
  return t;
}

TEST(NetConnectFile, TheGameWritesTheDefaultsThenKeepsWhatItReads) {
  const fs::path game = MakeGameFolder();
  ASSERT_EQ(RunHeadless(game), 0);
  EXPECT_EQ(
      vt::test::ReadFile(game / "System/NetConnect.dat"),
      "Version 1\r\nUserName \"\"\r\nComment \"\"\r\nUseServerTCPPort 46318\r\nUseServerUDPPort 46318\r\n"
      "UseClientTCPPort 46318\r\nUseClientUDPPort 46318\r\nUseMatchingVSTCPPort 46318\r\n"
      "UseMatchingVSUDPPort 46318\r\nKeyDelay 1\r\nSendKeySize 1\r\nConnectIP \"000.000.000.000\"\r\n"
      "History\r\n" +
          History());

  // A player's file: the dialog shows its names and stores them back, the rest is read and kept.
  const std::string players =
      "Version 1\r\nUserName \"Ren\\\\Ka\"\r\nComment \"good game\"\r\nUseServerTCPPort 2000\r\n"
      "UseServerUDPPort 46318\r\nUseClientTCPPort 46318\r\nUseClientUDPPort 46318\r\nUseMatchingVSTCPPort "
      "46318\r\n"
      "UseMatchingVSUDPPort 46318\r\nKeyDelay 4\r\nSendKeySize 2\r\nConnectIP "
      "\"192.168.001.002\"\r\nHistory\r\n" +
      History();
  vt::test::WriteFile(game / "System/NetConnect.dat", players);
  ASSERT_EQ(RunHeadless(game), 0);
  EXPECT_EQ(vt::test::ReadFile(game / "System/NetConnect.dat"), players);
  EXPECT_FALSE(fs::exists(game / "System/NetConnect.dat.bad"));
}

}  // namespace
}  // namespace net_connect_file_e2e
