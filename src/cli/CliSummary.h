// The closing lines of a run for people: counts, the failed pictures (the first few, then how
// many more) and one line that says plainly how the run went.
#pragma once

#include <cstdint>
#include <cstdio>

#include "cli/CliTally.h"

void PrintSummary(std::FILE* f, const CCliTally::Totals& tot, int nExit, int64_t nElapsedSec);
