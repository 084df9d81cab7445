#pragma once
#include "kzhook/kzhook.h"

#include <initializer_list>
#include <string>

namespace kzhook {

// A text of the language module with its "%s" places filled in order. The
// text is not trusted as a printf format: nothing else in it is read.
std::string FillPlaces(std::string text, std::initializer_list<std::string> parts);

// Shows a failure in a message box, unless one is open already: a hot key
// pressed again and again while a box waits gets no second box on top.
void ReportFailure(const std::string& text);

// Tells the host's listener of a capture that arrived; true when one heard it.
bool Announce(const kzhook_outcome& outcome);
void SetOutcomeListener(kzhook_outcome_listener listener, void* context);

} // namespace kzhook
