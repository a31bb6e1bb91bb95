// How a fleet summary is written: text for people, one JSON object for
// programs (and for the fleet page's data).
#pragma once

#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "fleet/fleet.h"

// The text summary: the fleet, the recommendation, the least buffering time
// the calls need, the Pareto front, the worst calls and the error records.
void write_fleet_text(const FleetResult& result, const FleetOptions& options, std::ostream& out);

// Everything of the summary, every setting included.
nlohmann::ordered_json fleet_json(const FleetResult& result, const FleetOptions& options);

// The buffering time that share (0..1] of the calls need at most to meet the
// target; false when that share reaches calls that meet it at no setting.
bool fleet_least_bt_quantile(const FleetResult& result, double share, double* bt_ms);
