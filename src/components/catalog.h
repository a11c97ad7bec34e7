/*
 * Declares the fixed catalogue entries, the live state of a component and the progress of an
 * install, with the functions that turn them into texts and JSON. A catalogue entry holds what is
 * known beforehand; a ComponentInfo repeats most of those fields and adds status, health, paths
 * and, while there is one, a progress record. The enums index text tables in the source file, so
 * their order is part of the contract.
 */
#pragma once
// The built-in catalogue of outside programs, and the records the component
// screen and the install events carry.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "components/models.h"
#include "core/json.h"

namespace lumanto::components {

// Values count up from 0 and index the table in mode_text; add or move one only together with its
// text there.
enum class DistributionMode : std::uint8_t {
  Bundled,
  DownloadManaged,
  DetectSystemInstallation,
  UserProvided,
  RemoteService,
  Disabled
};

// Indexes the table in status_text, in this order.
enum class ComponentStatus : std::uint8_t {
  NotInstalled,
  Checking,
  DownloadPending,
  Downloading,
  Verifying,
  Installing,
  Installed,
  UpdateAvailable,
  RepairRequired,
  Unsupported,
  LicenseRestricted,
  Failed
};

// Indexes two tables, phase_text and phase_label; both must follow a change here.
enum class InstallPhase : std::uint8_t {
  Checking,
  Downloading,
  Verifying,
  Extracting,
  Installing,
  Testing,
  Completed,
  Failed,
  Cancelled
};

std::string_view mode_text(DistributionMode m);
std::string_view status_text(ComponentStatus s);
std::string_view phase_text(InstallPhase p);
// "Checking", "Downloading", … as the shutdown dialog shows them.
std::string_view phase_label(InstallPhase p);

// The built-in catalogue fills this by position, so moving or inserting a field means changing
// each entry there.
struct ComponentCatalogEntry {
  ComponentId id;
  std::string display_name;
  std::string description;
  std::vector<std::string> required_by;
  DistributionMode distribution_mode = DistributionMode::DownloadManaged;
  std::optional<std::uint64_t> estimated_size_bytes;
  std::optional<std::string> license_name;
  std::optional<std::string> license_url;
  std::optional<std::string> homepage_url;
  std::optional<std::string> official_install_url;
  bool redistribution_restricted = false;
};

std::vector<ComponentCatalogEntry> builtin_component_catalog();

// A snapshot of one install job, tied to its component by component_id. The total and the
// percentage stay empty while unknown, which differs from 0.
struct ComponentProgress {
  std::string component_id;
  std::string job_id;
  InstallPhase phase = InstallPhase::Checking;
  std::uint64_t downloaded_bytes = 0;
  std::optional<std::uint64_t> total_bytes;
  std::optional<float> percentage;
  std::string message;
};

Json to_json(const ComponentProgress& p);

// The defaults describe a component that isn't installed, with unknown health and no action
// allowed, so whoever fills the record must switch on each can_ flag that applies.
struct ComponentInfo {
  std::string id;
  std::string display_name;
  std::string description;
  std::vector<std::string> required_by;
  DistributionMode distribution_mode = DistributionMode::DownloadManaged;
  ComponentStatus status = ComponentStatus::NotInstalled;
  std::optional<std::string> version;
  std::optional<std::uint64_t> estimated_size_bytes;
  std::optional<std::string> license_name;
  std::optional<std::string> license_url;
  std::optional<std::string> homepage_url;
  std::optional<std::string> official_install_url;
  bool can_install = false;
  bool can_update = false;
  bool can_repair = false;
  bool can_uninstall = false;
  bool installable = false;
  ComponentHealth health = ComponentHealth::Unknown;
  std::optional<ComponentSource> source;
  std::optional<std::string> executable_path;
  std::optional<std::string> user_path;  // left out of the JSON when absent
  std::optional<std::string> active_job_id;
  std::optional<ComponentProgress> progress;
};

Json to_json(const ComponentInfo& info);

// A 32-bit float as JSON in its shortest form (0.1f is 0.1); null when not
// finite.
Json float_json(std::optional<float> v);

}  // namespace lumanto::components
