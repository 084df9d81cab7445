#pragma once

// The tree document library: nodes, streams, the binary form, checksums and
// the flat interface.
#include "qon/QonNode.h"
#include "qon/binary_format.h"
#include "qon/bufstream.h"
#include "qon/checksum.h"
#include "qon/encoding.h"
#include "qon/flat.h"
#include "qon/heaps.h"
#include "qon/object_allocator.h"
#include "qon/qon_error.h"
#include "qon/qon_string.h"
#include "qon/system_stream.h"
#include "qon/textstream.h"
#include "qon/url_fetch.h"
#include "qon/xml.h"
