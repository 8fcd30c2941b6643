// For tests and fuzz targets only: an ini file's text put straight into the
// ini cache.
#pragma once
#include <cstddef>

#include "Source/Core/IniLayer.h"

// Parses text as the file at that path and keeps it in the cache in place of
// any file of that path there, so handles read it without the disk. Null
// when the toolkit heap is exhausted.
CachedIniFile* CacheIniText(const char* path, const void* text, size_t length);
