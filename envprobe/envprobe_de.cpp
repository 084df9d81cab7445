// German language module of the environment check library (libenvprobe.de.rll):
// the texts it shows beside its dialogs.
#include "cmlib/env/resources.h"
#include "envprobe/resource.h"

namespace {

constexpr cmlib::res::StringEntry kStrings[] = {
    {IDS_NO_BROWSER,
     "F\xC3\xBCr diese Adresse konnte kein Webbrowser ge\xC3\xB6"
     "ffnet werden:\n%s\n\nKopieren Sie "
     "die Adresse selbst in einen Browser."},
};

} // namespace

extern "C" __attribute__((visibility("default"))) const cmlib::res::ResourceTable* glasspane_resource_table() {
    static const cmlib::res::ResourceTable table{kStrings, {}, {}, {}, {}, {}};
    return &table;
}
