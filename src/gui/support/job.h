#pragma once

#include <QMetaObject>
#include <QObject>

#include "common/errors.h"

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace tarvelo::gui {

// Where workers post their outcome: the receiver on the GUI thread until it closes the box.
// Posting and closing share one lock, so no worker can post to a receiver that is being
// destroyed; calls already queued die with the receiver.
class PostBox {
  public:
    explicit PostBox(QObject* receiver) : receiver_(receiver) {}

    void post(std::function<void()> call) {
        std::lock_guard lock(mutex_);
        if (receiver_ != nullptr)
            QMetaObject::invokeMethod(receiver_, std::move(call), Qt::QueuedConnection);
    }

    // Called by the receiver (GUI thread) before it dies; later posts are dropped.
    void close() {
        std::lock_guard lock(mutex_);
        receiver_ = nullptr;
    }

  private:
    std::mutex mutex_;
    QObject* receiver_;
};

// Runs `work` (only captured plain values, never a widget or a window variable) on a detached
// thread and posts `done(result)` or `failed(error)` back to the GUI thread. Nobody waits for
// the thread.
template <class Work, class Done, class Failed>
void run_in_background(const std::shared_ptr<PostBox>& box, Work work, Done done, Failed failed) {
    std::thread([box, work = std::move(work), done = std::move(done),
                 failed = std::move(failed)]() mutable {
        try {
            auto result = work();
            box->post([done = std::move(done), result = std::move(result)]() mutable {
                done(std::move(result));
            });
        } catch (...) {
            box->post([failed = std::move(failed), error = std::current_exception()]() mutable {
                failed(error);
            });
        }
    }).detach();
}

// The message of a captured error, as shown to the user.
inline std::string error_text(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return user_message(e);
    } catch (...) {
        return "Unbekannter Fehler.";
    }
}

}  // namespace tarvelo::gui
