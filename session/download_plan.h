#pragma once

#include "download/custody.h"
#include "download/saved_blocks.h"
#include "logger/sensors.h"

#include <QByteArray>
#include <QString>

#include <optional>

// What a sensor's download is to fetch, decided from what the folder holds: the same for `sync`,
// `station` and `--continue`; the front ends only word it.
struct FetchPlan {
    enum class Kind {
        Saved,    // every block of the logger's recording is saved: nothing to fetch
        Continue, // `choice`'s file goes on from its next block
        NewFile,  // a new file from `start_block`
    };
    // Why a new file.
    enum class Why {
        NothingHere,   // no file of this logger's sensor to go on in
        RecordedAgain, // the folder holds only another recording; `choice.other_recording` names
                       // its newest file
        Changed,       // the newest file no longer matches its receipt (`choice.mismatches`)
        Gap,           // blocks are missing before the newest file of the recording
    };
    Kind kind = Kind::NewFile;
    Why why = Why::NothingHere;
    qint64 start_block = 1;
    ContinueChoice choice;
};

// `custody` when the whole recording was judged (sync, station); without, the continue rules
// alone (`--continue`).
FetchPlan plan_fetch(const std::optional<Custody> &custody, const ContinueChoice &choice);
