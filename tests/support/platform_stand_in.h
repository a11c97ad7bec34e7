#pragma once
// A loopback stand-in of the platform API: every call is recorded (method,
// path, query, headers, body), and each route answers from a script, the last
// entry repeating. Unscripted routes answer 404 with an error body.
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/test_peer.h"

namespace lumanto::testkit {

struct PlatformAnswer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  // Set: a 307 to this address instead of the answer.
  std::string redirect_to;
  // Held: answered only once `release_held` is called (or the stand-in ends),
  // as a platform that has the request but is slow to answer.
  bool held = false;
};

struct PlatformCall {
  std::string method;
  std::string path;  // without the /api/v1 prefix
  std::string query;  // as sent
  std::string body;
  httplib::Headers headers;
  bool has_header(const std::string& name) const { return headers.count(name) > 0; }
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

class PlatformStandIn {
 public:
  PlatformStandIn() : peer_(TestPeer::Scheme::Http) {
    auto handle = [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); };
    peer_.server().Get(".*", handle);
    peer_.server().Post(".*", handle);
    peer_.start();
  }
  // Held answers go first, so that the server's threads end before what
  // they wait on does.
  ~PlatformStandIn() {
    release_held();
    peer_.stop();
  }

  // "https://127.0.0.1:<port>/api/v1" without the scheme's s.
  std::string base() const { return peer_.base_url() + "/api/v1"; }
  std::string root() const { return peer_.base_url(); }

  // Route key: "POST /auth/login" (paths under the base; files: "GET /files/x").
  void script(const std::string& route, std::vector<PlatformAnswer> answers) {
    std::lock_guard lock(mutex_);
    scripts_[route] = std::deque<PlatformAnswer>(answers.begin(), answers.end());
  }
  void answer(const std::string& route, int status, std::string body) { script(route, {{status, std::move(body)}}); }

  std::vector<PlatformCall> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<PlatformCall> calls_to(const std::string& route) const {
    std::vector<PlatformCall> out;
    for (auto& c : calls())
      if (c.method + " " + c.path == route) out.push_back(c);
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }
  // Lets every held answer go, now and from then on.
  void release_held() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    released_cv_.notify_all();
  }

 private:
  void serve(const httplib::Request& req, httplib::Response& res) {
    std::string path = req.path;
    if (path.rfind("/api/v1", 0) == 0) path = path.substr(7);
    std::string query;
    if (auto q = req.target.find('?'); q != std::string::npos) query = req.target.substr(q + 1);
    PlatformAnswer a{404, R"({"code":"NOT_FOUND","message":"no route"})"};
    {
      std::lock_guard lock(mutex_);
      // The health probe is not a call of interest.
      if (path != "/health") calls_.push_back({req.method, path, query, req.body, req.headers});
      auto it = scripts_.find(req.method + " " + path);
      if (it != scripts_.end() && !it->second.empty()) {
        a = it->second.front();
        if (it->second.size() > 1) it->second.pop_front();
      }
    }
    if (a.held) {
      std::unique_lock lock(mutex_);
      released_cv_.wait(lock, [this] { return released_; });
    }
    if (!a.redirect_to.empty()) {
      res.status = 307;
      res.set_header("Location", a.redirect_to);
      return;
    }
    res.status = a.status;
    res.set_content(a.body, a.content_type);
  }

  TestPeer peer_;
  mutable std::mutex mutex_;
  std::map<std::string, std::deque<PlatformAnswer>> scripts_;
  std::vector<PlatformCall> calls_;
  std::condition_variable released_cv_;
  bool released_ = false;
};

}  // namespace lumanto::testkit
