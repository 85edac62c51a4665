/*
 * Reads the block length an LV2 host offers in its options array. It finds urid:map and
 * opts:options in the feature list and maps the three URIs it needs before scanning. Any missing
 * piece falls back to the default length, and the result is capped at LongestBlockLength.
 */
#include "block_length.h"

#include <algorithm>
#include <cstring>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

namespace lv2 {

namespace {

const void* featureData(const LV2_Feature* const* features, const char* uri) {
    // A null feature list reads as empty; the list ends at a null entry.
    for (; features != nullptr && *features != nullptr; ++features) {
        if ((*features)->URI != nullptr && std::strcmp((*features)->URI, uri) == 0) {
            return (*features)->data;
        }
    }
    return nullptr;
}

}  // namespace

int32_t offeredBlockLength(const LV2_Feature* const* features) {
    const auto* map = static_cast<const LV2_URID_Map*>(featureData(features, LV2_URID__map));
    const auto* options =
        static_cast<const LV2_Options_Option*>(featureData(features, LV2_OPTIONS__options));
    if (map == nullptr || map->map == nullptr || options == nullptr) {
        return DefaultBlockLength;
    }
    const LV2_URID intType = map->map(map->handle, LV2_ATOM__Int);
    const LV2_URID nominal = map->map(map->handle, LV2_BUF_SIZE__nominalBlockLength);
    const LV2_URID longest = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
    int32_t nominalLength = 0;
    int32_t longestLength = 0;
    // The options array ends at an entry whose key is 0. A later entry for the same key overrides
    // an earlier one.
    for (const LV2_Options_Option* option = options; option->key != 0; ++option) {
        if (option->type != intType || option->size != sizeof(int32_t) ||
            option->value == nullptr) {
            continue;
        }
        int32_t length;
        std::memcpy(&length, option->value, sizeof length);
        // Zero or negative lengths are skipped, so they fall through to the next choice.
        if (length <= 0) {
            continue;
        }
        if (option->key == nominal) {
            nominalLength = length;
        } else if (option->key == longest) {
            longestLength = length;
        }
    }
    const int32_t offered = nominalLength > 0   ? nominalLength
                            : longestLength > 0 ? longestLength
                                                : DefaultBlockLength;
    // For example, a nominal length of 100000 gives 65536, and a host offering only a max length
    // of 8192 gives 8192.
    return std::min(offered, LongestBlockLength);
}

}  // namespace lv2
