#pragma once
// A loopback stand-in for the chat-completion service: it records every
// request (method, path, headers, raw body, client port) and answers from a
// script, one step per request.
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "support/test_peer.h"

namespace lumanto::testkit {

struct ScriptStep {
  int status = 200;
  std::string body;
  std::multimap<std::string, std::string> headers = {};
  std::chrono::milliseconds delay{0};
  // Close the listening socket while answering: the next request finds no one.
  bool close_after = false;
  // Leave the connection open for the next request; otherwise the answer asks
  // the client to close it (a kept one would hold the stand-in's shutdown
  // until its idle time-out).
  bool keep_alive = false;
};

struct SeenRequest {
  std::string method;
  std::string path;
  httplib::Headers headers;
  std::string body;
  int remote_port = 0;
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// A 200 body whose choices[0].message.content is `content`.
inline std::string chat_answer(const std::string& content) {
  Json reply = Json::object();
  Json message = Json::object();
  message["role"] = "assistant";
  message["content"] = content;
  reply["choices"] = Json::array({Json::object({{"index", 0}, {"message", message}})});
  return reply.dump();
}

class ChatStandIn {
 public:
  ChatStandIn() {
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      ScriptStep step;
      {
        std::lock_guard lock(mutex_);
        seen_.push_back({req.method, req.path, req.headers, req.body, req.remote_port});
        if (script_.empty()) {
          step = {418, "unscripted request"};
        } else {
          step = script_.front();
          script_.pop_front();
        }
      }
      if (step.delay.count() > 0) std::this_thread::sleep_for(step.delay);
      res.status = step.status;
      for (const auto& [k, v] : step.headers) res.set_header(k, v);
      if (!step.keep_alive) res.set_header("Connection", "close");
      res.set_content(step.body, "application/json");
      if (step.close_after) peer_.server().stop();
    };
    peer_.server().Post(".*", handle);
    peer_.server().Get(".*", handle);
    peer_.start();
  }

  void script(std::vector<ScriptStep> steps) {
    std::lock_guard lock(mutex_);
    script_.assign(steps.begin(), steps.end());
  }
  std::vector<SeenRequest> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::string base_url() const { return peer_.base_url(); }

 private:
  mutable std::mutex mutex_;
  std::deque<ScriptStep> script_;
  std::vector<SeenRequest> seen_;
  // Last, so that it stops before the state its handlers use goes away.
  TestPeer peer_{TestPeer::Scheme::Http};
};

}  // namespace lumanto::testkit
