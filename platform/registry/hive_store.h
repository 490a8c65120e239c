// The hive files: reading the current tree of a hive (cached while its file is unchanged)
// and updating it under the hive's lock with an atomic replace of the file.
#pragma once

#include <functional>
#include <memory>

#include "platform/registry/reg_format.h"
#include "platform/registry/registry.h"

namespace inkpopup::platform::registry {

class HiveStore {
public:
    // The tree as the hive file holds it now. A missing or empty file is an empty hive; so
    // is a damaged one (`damaged` then set).
    static std::shared_ptr<const format::KeyNode> Read(Hive hive, bool* damaged = nullptr);

    // Runs `change` on the current tree under the hive's exclusive lock. When it answers
    // ERROR_SUCCESS and sets `changed`, the tree is written back (ERROR_CANTWRITE when that
    // fails, and the hive stays as it was). A damaged file is first moved aside. A change
    // that answers ERROR_SUCCESS without setting `changed` must leave the tree as it was.
    using Change = std::function<LSTATUS(format::KeyNode& root, bool& changed)>;
    static LSTATUS Update(Hive hive, const Change& change);
};

}  // namespace inkpopup::platform::registry
