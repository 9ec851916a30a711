#include "shell/events.h"

#include "shell/bridge.h"
#include "shell/main_loop.h"

namespace qv::shell {
namespace {

// One evaluation takes queued pieces up to about this size, so a page that falls far behind
// still gets scripts of a bounded size.
constexpr std::size_t kScriptBytes = std::size_t{1} << 20;
// Evaluations under way at once: while the page runs one, the next is already on its way to
// it, and what comes meanwhile gathers for the one after.
constexpr int kEvaluationsInFlight = 2;

}  // namespace

void PageEvents::attach(WebKitWebView* view) {
  view_ = view;
}

void PageEvents::emit(std::string_view event, std::string_view payload_json) {
  std::string statements;
  if (!append_emit(statements, event, payload_json)) return;  // not JSON: never reaches the page
  std::lock_guard lock(mutex_);
  queue(std::move(statements));
}

void PageEvents::emit_texts(std::string_view event, std::span<const std::string_view> texts) {
  if (texts.empty()) return;
  std::string statements;
  append_emit_texts(statements, event, texts);
  std::lock_guard lock(mutex_);
  queue(std::move(statements));
}

void PageEvents::queue(std::string statements) {
  queued_.push_back(std::move(statements));
  // A delivery already posted, or the end of a running evaluation, takes these too.
  if (delivery_posted_ || evaluating_ >= kEvaluationsInFlight) return;
  delivery_posted_ = true;
  post_to_main([this] {
    {
      std::lock_guard lock(mutex_);
      delivery_posted_ = false;
    }
    deliver();
  });
}

void PageEvents::deliver() {
  std::string statements;
  {
    std::lock_guard lock(mutex_);
    if (evaluating_ >= kEvaluationsInFlight || queued_.empty()) return;
    while (!queued_.empty() && (statements.empty() || statements.size() < kScriptBytes)) {
      statements += queued_.front();
      queued_.pop_front();
    }
    if (!view_) {
      queued_.clear();  // no page to deliver to
      return;
    }
    ++evaluating_;
  }
  const std::string script = events_script(statements);
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, on_evaluated, this);
}

void PageEvents::on_evaluated(GObject* view, GAsyncResult* result, gpointer self) {
  // A failed evaluation (the page went away) loses only its own events.
  if (JSCValue* value =
          webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
    g_object_unref(value);
  auto* events = static_cast<PageEvents*>(self);
  {
    std::lock_guard lock(events->mutex_);
    --events->evaluating_;
  }
  events->deliver();
}

}  // namespace qv::shell
