// The web app's JSON parser on arbitrary text. Besides crashes and sanitizer findings it checks
// what the collector relies on: every item found has an id and an address, and a text seen a
// second time adds nothing new.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "sites/WebMedia.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string_view text(reinterpret_cast<const char*>(pData), nSize);
    std::vector<ST_WEBMEDIA> vecFound;
    const int nFound = FindWebMedia(text, vecFound);
    if (nFound != static_cast<int>(vecFound.size()))
        std::abort();
    for (const ST_WEBMEDIA& item : vecFound)
        if (item.strId.empty() || item.strUrl.empty())
            std::abort();
    CWebMediaSet set;
    const int nNew = set.AddJson(text);
    if (nNew > nFound || set.AddJson(text) != 0 || set.Count() != nNew)
        std::abort();
    return 0;
}
