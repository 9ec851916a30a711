// The thread on which the page's in-order commands run: one at a time, in the order the page sent
// them, so that the GTK main loop never waits on one (console programs, whole disc images) and
// the window keeps drawing and answering meanwhile. What a command must do to the window it
// posts to the main loop (main_loop.h); its reply is delivered there too.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace qv::shell {

class CommandThread {
 public:
  // Starts the thread. It runs until the process ends: never destroy a CommandThread.
  CommandThread();
  CommandThread(const CommandThread&) = delete;
  CommandThread& operator=(const CommandThread&) = delete;

  // Any thread. Runs `job` after every job posted before it.
  void post(std::function<void()> job);

  // Any thread. True on this thread.
  bool on_thread() const;

  // This thread only, from inside a job: runs `fn` here once that job has returned.
  void after_current(std::function<void()> fn);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::function<void()> after_current_;
  std::thread::id id_;
};

}  // namespace qv::shell
