#pragma once
// The one argument of "run_web_tool" and the job that answers it: the tool
// picked by its slug, its inputs gathered, its work run.
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/json.h"
#include "webtools/crawl.h"
#include "webtools/extract.h"
#include "webtools/fetch.h"

namespace lumanto::webtools {

struct RunWebToolRequest {
  std::string slug;
  std::optional<std::string> url;
  std::optional<std::vector<std::string>> urls;
  std::optional<std::string> html;
  std::optional<std::string> input;
  Json options;
};

// The record, or the reader's description of the first problem.
std::expected<RunWebToolRequest, std::string> read_web_tool_request(const Json& value);

// What the web tools take from the program: built once at start.
struct WebToolsConfig {
  FetchSettings fetch;
  CrawlLimits crawl;
  ParseLimits parse;
  // A sitemap file holds at most this many addresses (the sitemap protocol's limit).
  std::size_t sitemap_max_urls = 50000;
  // The sitemap's date.
  std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };

  // The built-in settings with the environment's test switch
  // (LUMANTO_WEB_TEST_LOOPBACK_PORTS).
  static WebToolsConfig from_environment();
};

// Blocks for the tool's fetches: run it on the blocking pool.
core::Result<nlohmann::json> run_web_tool_job(const WebToolsConfig& config, const RunWebToolRequest& request);

}  // namespace lumanto::webtools
