// The models page's records as the front end reads them: compact JSON with
// camel-case keys in the declared order.
#include <cmath>

#include "qarn_core/models/overview.hpp"
#include "settings/json_value.hpp"

namespace qarn_core::models::overview {
namespace {

using json_value::Json;
using json_value::or_null;

// JSON has no infinity or NaN.
Json number_or_null(std::optional<double> value) {
  return value && std::isfinite(*value) ? Json(*value) : Json(nullptr);
}

Json text(std::string_view value) { return Json(std::string(value)); }

Json cpu_value(const hardware::Cpu& cpu) {
  Json out = Json::object();
  out["name"] = or_null(cpu.name);
  out["cores"] = cpu.cores;
  out["features"] = cpu.features;
  return out;
}

Json gpu_value(const hardware::Gpu& gpu) {
  Json out = Json::object();
  out["name"] = gpu.name;
  out["vendor"] = text(hardware::kGpuVendorTexts.text(gpu.vendor));
  out["vramBytes"] = or_null(gpu.vram);
  out["integrated"] = gpu.integrated;
  return out;
}

Json hardware_value(const hardware::HardwareSummary& hardware) {
  Json out = Json::object();
  out["os"] = text(hardware::kOsTexts.text(hardware.os));
  out["cpu"] = cpu_value(hardware.cpu);
  out["ramBytes"] = or_null(hardware.ram_bytes);
  out["gpus"] = Json::array();
  for (const auto& gpu : hardware.gpus) out["gpus"].push_back(gpu_value(gpu));
  out["freeDiskBytes"] = or_null(hardware.free_disk_bytes);
  out["onBattery"] = or_null(hardware.on_battery);
  out["summary"] = hardware.summary;
  return out;
}

Json option_value(const ModelOption& option) {
  Json out = Json::object();
  out["id"] = option.id;
  out["name"] = option.name;
  out["description"] = option.description;
  out["quality"] = option.quality;
  out["speed"] = option.speed;
  out["runsOn"] = text(catalog::to_text(option.runs_on));
  out["sizeBytes"] = or_null(option.size_bytes);
  out["license"] = option.license;
  out["source"] = option.source;
  out["state"] = text(kModelStateTexts.text(option.state));
  out["progress"] = number_or_null(option.progress);
  out["reason"] = or_null(option.reason);
  out["downloadable"] = option.downloadable;
  out["removable"] = option.removable;
  return out;
}

Json task_value(const TaskModels& task) {
  Json out = Json::object();
  out["task"] = text(catalog::to_text(task.task));
  out["title"] = task.title;
  out["chosen"] = task.chosen;
  out["recommended"] = or_null(task.recommended);
  out["recommendedReason"] = task.recommended_reason;
  out["effective"] = or_null(task.effective);
  out["fallbackReason"] = or_null(task.fallback_reason);
  out["options"] = Json::array();
  for (const auto& option : task.options) out["options"].push_back(option_value(option));
  return out;
}

Json pinned_value(const PinnedModel& model) {
  Json out = Json::object();
  out["id"] = model.id;
  out["name"] = model.name;
  out["purpose"] = model.purpose;
  out["sizeBytes"] = model.size_bytes;
  out["license"] = model.license;
  out["state"] = text(kModelStateTexts.text(model.state));
  out["progress"] = number_or_null(model.progress);
  return out;
}

}  // namespace

Result<std::string> to_json(const ModelsOverview& overview) {
  Json out = Json::object();
  out["hardware"] = hardware_value(overview.hardware);
  out["tasks"] = Json::array();
  for (const auto& task : overview.tasks) out["tasks"].push_back(task_value(task));
  out["pinned"] = Json::array();
  for (const auto& model : overview.pinned) out["pinned"].push_back(pinned_value(model));
  out["modelsDir"] = overview.models_dir;
  out["diskUsedBytes"] = overview.disk_used_bytes;
  return json_value::dump(out, -1);
}

Result<std::string> to_json(const ModelProgress& progress) {
  Json out = Json::object();
  out["id"] = progress.id;
  out["fraction"] = number_or_null(progress.fraction);
  out["state"] = text(kProgressStateTexts.text(progress.state));
  out["error"] = or_null(progress.error);
  return json_value::dump(out, -1);
}

}  // namespace qarn_core::models::overview
