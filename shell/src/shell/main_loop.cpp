#include "shell/main_loop.h"

#include <deque>
#include <mutex>
#include <thread>

#include <glib.h>

namespace qv::shell {
namespace {

std::thread::id g_main_thread;

// One queue drained by one idle source, so work runs in exactly the order it was posted
// (events of one lobby connection must reach the page in order).
struct Queue {
  std::mutex mutex;
  std::deque<std::function<void()>> items;
  bool scheduled = false;
};

Queue& queue() {
  static auto* q = new Queue;  // never destroyed: tasks may still post while the process ends
  return *q;
}

gboolean drain(gpointer) {
  auto& q = queue();
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(q.mutex);
    batch.swap(q.items);
    q.scheduled = false;
  }
  for (auto& fn : batch) fn();
  return G_SOURCE_REMOVE;
}

}  // namespace

void bind_main_thread() {
  g_main_thread = std::this_thread::get_id();
}

bool on_main_thread() {
  return std::this_thread::get_id() == g_main_thread;
}

void post_to_main(std::function<void()> fn) {
  auto& q = queue();
  std::lock_guard lock(q.mutex);
  q.items.push_back(std::move(fn));
  if (!q.scheduled) {
    q.scheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
  }
}

}  // namespace qv::shell
