// The task-service shape without a running worker: what a request, a second request and a poll
// answer, and the fatal report of a worker that cannot be made.
#include "online/task_thread.h"

#include <gtest/gtest.h>

#include <system_error>

#include "app/app_state.h"
#include "platform/message_box.h"
#include "support/test_util.h"

namespace task_thread_test {
namespace {

// CountTask counts its Run calls. Its name is longer than 15 characters, and the task keeps only
// the first 15 ("a name longer t").
struct CountTask final : QZSTEAM_CAsyncTaskInterface {
  CountTask() : QZSTEAM_CAsyncTaskInterface("a name longer than fifteen") {}
  void Run(QZSTEAM_CAsyncTaskThread&) override { ++runs; }
  bool Failed() const { return false; }
  int parameter = 0;
  int runs = 0;
  std::atomic<float> progress{0.0f};
};

struct CountService final : QZSTEAM_CTaskService<CountTask> {
  explicit CountService(QZSTEAM_CAsyncTaskThread& w) : worker(w) {}
  int Request(int parameter) {
    // Submit fills the task through the lambda and queues it on the worker; it answers 0, or -100
    // while a request is already pending.
    return Submit(worker, [&](CountTask& t) { t.parameter = parameter; });
  }
  std::unique_ptr<CountTask> MakeTask() override { return std::make_unique<CountTask>(); }
  QZSTEAM_CAsyncTaskThread& worker;
};

TEST(TaskService, TwoRequestsInOneFrameKeepTheFirst) {
  QZSTEAM_CAsyncTaskThread worker;  // never started: the task stays queued
  CountService service(worker);
  // The poll answers -1 before any task exists and -100 once one is made, whether or not it was
  // requested.
  EXPECT_EQ(service.PollTask(), -1);
  EXPECT_FALSE(service.IsBusy());
  service.CreateTask();
  EXPECT_EQ(service.PollTask(), -100);  // made but never requested
  EXPECT_EQ(std::string(service.task()->name()), "a name longer t");
  EXPECT_EQ(service.Request(1), 0);
  EXPECT_EQ(service.Request(2), -100);
  // The refused second request leaves the first request's parameter in place.
  EXPECT_EQ(service.task()->parameter, 1);
  EXPECT_TRUE(service.IsBusy());
  EXPECT_EQ(service.PollTask(), -100);
  // The worker was never started, so the queued task never ran.
  EXPECT_EQ(service.task()->runs, 0);
}

std::thread FailingThreadFactory(void (*)(QZSTEAM_ThreadObject*), QZSTEAM_ThreadObject*) {
  // The factory throws the error a failed thread creation raises.
  throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

TEST(TaskThread, AWorkerThatCannotBeMadeIsAFatalReport) {
  vt::platform::ScriptedMessageBoxes boxes;
  g_QuitRequested = false;
  // Every worker takes the factory set here; it is put back at once, so later tests make real
  // threads.
  QZSTEAM_ThreadObject::threadFactory = &FailingThreadFactory;
  {
    QZSTEAM_CAsyncTaskThread worker;
    worker.Start();
    // A failed start leaves the worker not started, and leaving the scope destroys it without a
    // thread.
    EXPECT_EQ(worker.state(), QZSTEAM_ThreadObject::kNotStarted);
  }
  QZSTEAM_ThreadObject::threadFactory = &QZSTEAM_ThreadObject::DefaultThreadFactory;
  const std::string report = vt::test::ReadFile("assert.txt");
  // The report written to "assert.txt" opens with the create error and ends with a size in " KB".
  EXPECT_EQ(report.rfind("QZSTEAM_ThreadObject::Thread create error ", 0), 0u) << report;
  EXPECT_EQ(report.substr(report.size() - 4), " KB\n");
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].caption, "Error");
  EXPECT_TRUE(g_QuitRequested.load());
  // The flag is cleared again so the quit request does not reach later tests.
  g_QuitRequested = false;
}

}  // namespace
}  // namespace task_thread_test
