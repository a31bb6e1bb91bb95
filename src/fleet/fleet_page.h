// The fleet page: one offline HTML file of a fleet summary (the chart
// libraries, the data and the script inlined, as the report page is).
#pragma once

#include <ostream>

#include "fleet/fleet.h"

void write_fleet_page(const FleetResult& result, const FleetOptions& options, std::ostream& out);
