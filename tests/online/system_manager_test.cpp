// The online start-up of a context: what InitOnlineSystem builds, in which order, what a refused
// application does, and the per-frame order of the three tasks.
#include "online/system_manager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/lib_debug.h"
#include "online/class_generator.h"
#include "online/net_ctrl.h"
#include "online/net_send_queue.h"
#include "online/network_server.h"
#include "online/networker.h"
#include "online/online_client.h"
#include "online/online_objects.h"
#include "platform/message_box.h"
#include "platform/online/online_context.h"

namespace system_manager_test {

using vt::online::OnlineContext;

// g_lines is set only between SetUp and TearDown. Observe keeps just the text that begins with
// "online" (rfind at 0 is a prefix test), so other debug output never enters the expectations.
std::vector<std::string>* g_lines = nullptr;
void Observe(const char* text) {
  if (g_lines != nullptr && std::string(text).rfind("online", 0) == 0) g_lines->push_back(text);
}

// Each test gets a fresh context made current, with the debug observer collecting lines. TearDown
// clears the globals the tests set (the lobby id and the quit flag), so a later test starts from
// zero.
class OnlineStartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = std::make_unique<OnlineContext>(vt::online::CreatePlatform({}));
    vt::online::SetCurrentContext(context_.get());
    g_lines = &lines_;
    vt::SetDebugObserver(Observe);
    vt::SetDebugQuiet(true);
  }
  void TearDown() override {
    vt::SetDebugObserver(nullptr);
    vt::SetDebugQuiet(false);
    g_lines = nullptr;
    // The context goes while it is still current, and only then is the current pointer cleared.
    context_.reset();
    vt::online::SetCurrentContext(nullptr);
    g_ConnectLobbyId = 0;
    g_QuitRequested = false;
  }
  // Priorities walks the list from its head through the next links, giving the tasks' priorities
  // in list order.
  std::vector<uint32_t> Priorities(QZ_TaskList& list) {
    std::vector<uint32_t> out;
    for (QZ_TaskNode* n = list.Head(); n != nullptr; n = static_cast<QZ_TaskNode*>(n->next))
      out.push_back(n->priority);
    return out;
  }
  std::unique_ptr<OnlineContext> context_;
  std::vector<std::string> lines_;
};

TEST_F(OnlineStartUp, BuildsEveryObjectInOrderOnTheOfflinePlatform) {
  InitOnlineSystem();
  const std::vector<std::string> expected = {"online: InitApplication\n",
                                             "online: InitNetwork 1 queues\n",
                                             "online: InitNetwork 2 networker\n",
                                             "online: InitNetwork 3 net-battle control\n",
                                             "online: InitNetwork 4 session server\n",
                                             "online: InitNetwork 5-6 tasks\n",
                                             "online: InitNetwork 7 leaderboards\n",
                                             "online: InitNetwork 8 join state 0\n",
                                             "online: InitNetwork 9 net-battle control task\n",
                                             "online: class generator\n"};
  // The trace lines fix the build order: the application first, then network steps 1 to 9, then
  // the class generator.
  EXPECT_EQ(lines_, expected);

  NetSendQueue* queue = GetNetSendQueue();
  ASSERT_NE(queue, nullptr);
  // Both queue directions get 262144 bytes, and there are 7 slots of 1024 bytes each.
  EXPECT_EQ(queue->send.capacity, 262144u);
  EXPECT_EQ(queue->receive.capacity, 262144u);
  EXPECT_EQ(queue->slots.size(), 7u);
  EXPECT_EQ(queue->slotSize, 1024u);
  EXPECT_EQ(queue->delayCount, 0u);
  ASSERT_NE(GetClassGenerator(), nullptr);
  // The class generator hands out the same session server and networker objects the context holds.
  EXPECT_EQ(GetClassGenerator()->GetNetworkServer(), GetContextNetworkServer());
  EXPECT_EQ(GetClassGenerator()->GetNetworker(), GetContextNetworker());
  QZ_CApplication* app = GetSystemManager()->Application();
  ASSERT_NE(app, nullptr);
  // List A holds two tasks and list B one. RunOnlineTaskList(0) and (1) run them, as the frame
  // test shows.
  EXPECT_EQ(Priorities(app->TaskListA()), (std::vector<uint32_t>{0x01010000, 0x01020000}));
  EXPECT_EQ(Priorities(app->TaskListB()), (std::vector<uint32_t>{0x30000000}));
  // The generators are made and seeded from the timer: drawing works.
  EXPECT_NE(GetMt19937(), nullptr);
  // Nothing refused, nothing quit.
  EXPECT_FALSE(g_QuitRequested.load());
}

// The platform's warnings come without a line end; in the trace each must stand on its own line.
TEST_F(OnlineStartUp, PlatformWarningsReachTheTraceAsWholeLines) {
  OnlineClientInstallWarningHook();
  // The first warning has no line end and the second already has one; both must come out with
  // exactly one.
  context_->platform().warning(1, "online test: login refused");
  context_->platform().warning(2, "online test: already ended\n");
  EXPECT_EQ(lines_,
            (std::vector<std::string>{"online test: login refused\n", "online test: already ended\n"}));
}

TEST_F(OnlineStartUp, ARefusedApplicationEndsTheStartUpWithItsStepName) {
  vt::platform::ScriptedMessageBoxes boxes;
  // Answering 0 refuses the application's init. It is set back to 1 straight after, so later tests
  // get a working init.
  QZWin_CApplication::AnswerInitWith(0);
  InitOnlineSystem();
  QZWin_CApplication::AnswerInitWith(1);
  EXPECT_TRUE(g_QuitRequested.load());
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].caption, "Error");
  // The message box names the step that failed.
  EXPECT_EQ(boxes.shown()[0].text, "InitApplication");
  EXPECT_EQ(GetClassGenerator(), nullptr);  // nothing after the failed step
  // With nothing built, running a list runs nothing and answers 0.
  EXPECT_EQ(RunOnlineTaskList(0), 0);
}

TEST_F(OnlineStartUp, ALobbyOnTheCommandLineWaitsWithJoinStateOne) {
  // A lobby given before start-up makes the networker start in join state 1 and remember that
  // lobby, instead of the join state 0 the first test traces.
  g_ConnectLobbyId = static_cast<int64_t>(0x0200000000000123ull);
  InitOnlineSystem();
  QZSTEAM_CNetworker* networker = GetContextNetworker();
  EXPECT_EQ(networker->GetJoinState(0), 1);
  EXPECT_EQ(networker->InvitedLobby(), 0x0200000000000123ull);
}

TEST_F(OnlineStartUp, TheFrameRunsReceiveAndControlBeforeTheSceneAndSendAfterIt) {
  InitOnlineSystem();
  std::vector<std::string> order;
  // The callback lambda captures nothing, so it reaches the vector through a static pointer.
  static std::vector<std::string>* s_order = nullptr;
  s_order = &order;
  SetOnlineFrameCallback([] { s_order->push_back("control"); });
  const std::string tracePath = testing::TempDir() + "system_manager_trace.txt";
  // Any old trace file is removed, so only this frame's lines are read back.
  std::remove(tracePath.c_str());
  vt::SetDebugTraceFile(tracePath);
  lines_.clear();
  // List 0 holds receive and control, so the control callback fires here, before the scene step;
  // list 1 (send) runs after it.
  RunOnlineTaskList(0);
  order.push_back("scene");
  RunOnlineTaskList(1);
  vt::SetDebugTraceFile("");
  SetOnlineFrameCallback(nullptr);
  EXPECT_EQ(order, (std::vector<std::string>{"control", "scene"}));
  // The tasks' lines go to the trace file alone: the observer (the run report) does not get them.
  std::vector<std::string> traced;
  std::ifstream trace(tracePath);
  for (std::string line; std::getline(trace, line);)
    if (line.rfind("online task", 0) == 0) traced.push_back(line);
  // Each task traces its priority, in the order the frame runs them.
  EXPECT_EQ(traced, (std::vector<std::string>{"online task 0x01010000", "online task 0x01020000",
                                              "online task 0x30000000"}));
  EXPECT_TRUE(lines_.empty()) << lines_.front();
  // Deleting the online system deletes both lists' tasks; the frame then runs nothing.
  DeleteOnlineSystem();
  // After the delete, a frame finds no tasks in either list.
  EXPECT_EQ(RunOnlineTaskList(0), 0);
}

}  // namespace system_manager_test
