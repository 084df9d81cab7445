#pragma once

// The library is built with hidden visibility; only what carries QON_API is
// part of libqon23's interface.
#define QON_API __attribute__((visibility("default")))
