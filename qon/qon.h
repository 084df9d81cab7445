#pragma once

// The tree document library: nodes, streams, the binary form, checksums and
// the flat interface.
#include "qon/binary/binary_format.h"
#include "qon/encoding/encoding.h"
#include "qon/flat/checksum.h"
#include "qon/flat/flat.h"
#include "qon/memory/heaps.h"
#include "qon/memory/object_allocator.h"
#include "qon/node/QonNode.h"
#include "qon/node/qon_error.h"
#include "qon/node/qon_string.h"
#include "qon/streams/bufstream.h"
#include "qon/streams/system_stream.h"
#include "qon/streams/textstream.h"
#include "qon/streams/url_fetch.h"
#include "qon/xml/xml.h"
