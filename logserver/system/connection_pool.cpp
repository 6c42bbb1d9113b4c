// connection_pool.cpp - a growing pool of connection threads with a cap.
#include "logserver/system/connection_pool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace nox::pipeserver {

namespace {

// How often a pool at its cap looks whether the server was stopped; stop()
// cannot wake the pool's own wait.
constexpr auto kStopLook = std::chrono::milliseconds(100);
// The pause after a failed wait for a client.
constexpr auto kAcceptRetryPause = std::chrono::milliseconds(200);

class Pool {
 public:
  explicit Pool(unsigned maxThreads) : maxThreads_(std::max(1u, maxThreads)) {}

  // Waits for a free place; false when the server stopped meanwhile.
  bool waitForRoom(const PipeServer& server) {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      reapFinished();
      if (server.stopped()) {
        return false;
      }
      if (active_ < maxThreads_) {
        return true;
      }
      changed_.wait_for(hold, kStopLook);
    }
  }

  void start(std::unique_ptr<PipeConnection> connection,
             const std::function<void(PipeConnection&)>& serve) {
    std::lock_guard<std::mutex> hold(lock_);
    ++active_;
    try {
      threads_.emplace_back([this, &serve, connection = std::move(connection)]() mutable {
        serve(*connection);
        connection.reset();
        finish();
      });
    } catch (const std::system_error&) {
      --active_;  // no thread to be had: the connection ends unserved
    }
  }

  void joinAll() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return active_ == 0; });
    reapFinished();
  }

 private:
  void finish() {
    std::lock_guard<std::mutex> hold(lock_);
    --active_;
    finished_.push_back(std::this_thread::get_id());
    changed_.notify_all();
  }

  // With the lock held. A finished thread has only to return from its
  // function, so the join is short.
  void reapFinished() {
    for (const std::thread::id id : finished_) {
      const auto at =
          std::find_if(threads_.begin(), threads_.end(),
                       [&](const std::thread& thread) { return thread.get_id() == id; });
      if (at != threads_.end()) {
        at->join();
        threads_.erase(at);
      }
    }
    finished_.clear();
  }

  const unsigned maxThreads_;
  std::mutex lock_;
  std::condition_variable changed_;
  unsigned active_ = 0;
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> finished_;
};

}  // namespace

void serveConnections(PipeServer& server, unsigned maxThreads,
                      const std::function<void(PipeConnection&)>& serve,
                      const std::function<void()>& onAcceptFailure) {
  Pool pool(maxThreads);
  while (pool.waitForRoom(server)) {
    std::unique_ptr<PipeConnection> connection = server.accept();
    if (connection) {
      pool.start(std::move(connection), serve);
    } else if (!server.stopped()) {
      onAcceptFailure();
      std::this_thread::sleep_for(kAcceptRetryPause);
    }
  }
  pool.joinAll();
}

}  // namespace nox::pipeserver
