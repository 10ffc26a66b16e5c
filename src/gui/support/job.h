#pragma once

#include <QMetaObject>
#include <QObject>

#include "common/errors.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace tarvelo::gui {

// Where workers deliver their outcome: the owner on the GUI thread until it closes the guard.
// Delivering and closing share one lock, so no worker can queue a call to an owner that is being
// destroyed; calls already queued die with the owner.
class DeliveryGuard {
  public:
    explicit DeliveryGuard(QObject* owner) : owner_(owner) {}

    void post(std::function<void()> call) {
        std::lock_guard lock(mutex_);
        if (owner_ != nullptr)
            QMetaObject::invokeMethod(owner_, std::move(call), Qt::QueuedConnection);
    }

    // Called by the owner (GUI thread) before it dies; later deliveries are dropped.
    void close() {
        std::lock_guard lock(mutex_);
        owner_ = nullptr;
    }

  private:
    std::mutex mutex_;
    QObject* owner_;
};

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

inline bool is_cancelled(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The slow work of one owner (a page or the main window). Each job runs on a thread of its own
// with its own stop source and delivers `done(result)` or `failed(error)` to the owner's thread
// through the owner's guard. `close()` cancels every job, closes the guard and waits for the
// workers within a time limit; nothing arrives after it. A worker captures values, never the
// owner.
class Jobs {
  public:
    explicit Jobs(QObject* owner) : guard_(std::make_shared<DeliveryGuard>(owner)) {}
    Jobs(const Jobs&) = delete;
    Jobs& operator=(const Jobs&) = delete;
    ~Jobs() { close(); }

    // Starts `work(stop_token)` and returns its stop source (cancel it to end this job only).
    template <class Work, class Done, class Failed>
    std::stop_source run(Work work, Done done, Failed failed) {
        prune();
        auto state = std::make_shared<State>();
        if (closed_) return state->stop;
        jobs_.push_back(Running{state, {}});
        jobs_.back().thread =
            std::jthread([guard = guard_, state, work = std::move(work), done = std::move(done),
                          failed = std::move(failed)]() mutable {
                try {
                    auto result = work(state->stop.get_token());
                    guard->post([done = std::move(done), result = std::move(result)]() mutable {
                        done(std::move(result));
                    });
                } catch (...) {
                    guard->post([failed = std::move(failed),
                                 error = std::current_exception()]() mutable { failed(error); });
                }
                std::lock_guard lock(state->mutex);
                state->finished = true;
                state->changed.notify_all();
            });
        return state->stop;
    }

    // For progress and other deliveries a worker makes on its own.
    const std::shared_ptr<DeliveryGuard>& guard() const { return guard_; }

    // Every job asked to stop; deliveries still come until close().
    void cancel_all() {
        for (Running& job : jobs_) job.state->stop.request_stop();
    }

    // Cancels every job, closes the guard and waits for the workers until `limit` has passed. A
    // worker still busy then is left to end on its own: it can no longer deliver anything.
    // Returns whether every worker ended in time.
    bool close(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        closed_ = true;
        cancel_all();
        guard_->close();
        const auto deadline = std::chrono::steady_clock::now() + limit;
        bool all_ended = true;
        for (Running& job : jobs_) {
            std::unique_lock lock(job.state->mutex);
            const bool ended = job.state->changed.wait_until(
                lock, deadline, [&job] { return job.state->finished; });
            lock.unlock();
            if (ended) {
                if (job.thread.joinable()) job.thread.join();
            } else {
                all_ended = false;
                if (job.thread.joinable()) job.thread.detach();
            }
        }
        jobs_.clear();
        return all_ended;
    }

    bool closed() const { return closed_; }
    // Jobs whose worker has not ended yet.
    std::size_t running() {
        prune();
        return jobs_.size();
    }

  private:
    struct State {
        std::stop_source stop;
        std::mutex mutex;
        std::condition_variable changed;
        bool finished = false;
    };
    struct Running {
        std::shared_ptr<State> state;
        std::jthread thread;
    };

    // Joins the workers that have ended; they only have their last lines left to run.
    void prune() {
        jobs_.remove_if([](Running& job) {
            std::lock_guard lock(job.state->mutex);
            if (!job.state->finished) return false;
            return true;
        });
    }

    std::shared_ptr<DeliveryGuard> guard_;
    std::list<Running> jobs_;
    bool closed_ = false;
};

// Requests of one kind where only the latest one counts: starting one cancels the one before,
// and an outcome of an older one is dropped (`superseded(cancelled)` is told instead).
class LatestRequest {
  public:
    std::uint64_t serial() const { return serial_; }
    bool is_current(std::uint64_t serial) const { return serial == serial_; }

    // Makes every running request stale without starting one.
    void drop() {
        ++serial_;
        stop_.request_stop();
    }

    template <class Work, class Done, class Failed, class Superseded>
    void start(Jobs& jobs, Work work, Done done, Failed failed, Superseded superseded) {
        stop_.request_stop();
        const std::uint64_t serial = ++serial_;
        stop_ = jobs.run(
            std::move(work),
            [this, serial, done = std::move(done), superseded](auto result) mutable {
                if (serial != serial_) return superseded(false);
                done(std::move(result));
            },
            [this, serial, failed = std::move(failed),
             superseded](const std::exception_ptr& error) mutable {
                if (serial != serial_) return superseded(is_cancelled(error));
                failed(error);
            });
    }

    template <class Work, class Done, class Failed>
    void start(Jobs& jobs, Work work, Done done, Failed failed) {
        start(jobs, std::move(work), std::move(done), std::move(failed), [](bool) {});
    }

  private:
    std::uint64_t serial_ = 0;
    std::stop_source stop_{std::nostopstate};
};

}  // namespace tarvelo::gui
