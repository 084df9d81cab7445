// A small German language module, built to prove that language modules load.
#include "cmlib/env/resources.h"

using namespace cmlib::res;

namespace {
constexpr StringEntry kStrings[] = {{101, "Automatischer Bildschirmfoto-Dienst"}, {102, "&Beenden"}};
const ResourceTable kTable{kStrings, {}, {}, {}, {}, {}};
} // namespace

extern "C" __attribute__((visibility("default"))) const ResourceTable* glasspane_resource_table() { return &kTable; }
