#pragma once
// Extraction: from an opened archive into a destination folder, through a staging folder. No
// engine ever writes into the destination; see extraction.cpp for the steps and
// placement/placement.h for how staged files reach their place.

#include "engine/archive_types.h"
#include "engine/extraction_plan.h"

#include <QCoro/QCoroTask>
#include <QStringList>

namespace tessalune {

class Runner;

namespace extraction {

// Completes with the full paths written. The request's scan must be the listing of the same
// archive: its selection and risks are checked against it before anything is unpacked.
QCoro::Task<QStringList> extract(Runner &runner, ExtractionRequest request);

} // namespace extraction

} // namespace tessalune
