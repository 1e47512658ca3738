#pragma once

#include <cstdint>

namespace tovrin::aaf {

// Property ids (pids) of the properties the toolkit reads. The property-name
// table (AAFPropertyNames) lists each of them by these constants, with its
// name. The six comment-marker pids are the values Avid writes; they are used
// as they stand in every file.
namespace AAFPropertyPID {

inline constexpr std::uint16_t dataDefinition = 0x0201;
inline constexpr std::uint16_t length = 0x0202;
inline constexpr std::uint16_t userComments = 0x0204;
inline constexpr std::uint16_t choices = 0x0501;
inline constexpr std::uint16_t stillFrame = 0x0502;
inline constexpr std::uint16_t eventPosition = 0x0601;
inline constexpr std::uint16_t eventComment = 0x0602;
inline constexpr std::uint16_t operationDefinition = 0x0B01;
inline constexpr std::uint16_t inputSegments = 0x0B02;
inline constexpr std::uint16_t parameters = 0x0B03;
inline constexpr std::uint16_t nestedScopeSlots = 0x0C01;
inline constexpr std::uint16_t selected = 0x0F01;
inline constexpr std::uint16_t alternates = 0x0F02;
inline constexpr std::uint16_t components = 0x1001;
inline constexpr std::uint16_t sourceID = 0x1101;
inline constexpr std::uint16_t sourceMobSlotID = 0x1102;
inline constexpr std::uint16_t startTime = 0x1201;
inline constexpr std::uint16_t timecodeStart = 0x1501;
inline constexpr std::uint16_t drop = 0x1503;
inline constexpr std::uint16_t cutPoint = 0x1802;
inline constexpr std::uint16_t sampleRate = 0x3001;
inline constexpr std::uint16_t frameLayout = 0x320C;
inline constexpr std::uint16_t urlString = 0x4001;
inline constexpr std::uint16_t mobID = 0x4401;
inline constexpr std::uint16_t mobName = 0x4402;
inline constexpr std::uint16_t slots = 0x4403;
inline constexpr std::uint16_t mobUserComments = 0x4406;
inline constexpr std::uint16_t usageCode = 0x4408;
inline constexpr std::uint16_t essenceDescription = 0x4701;
inline constexpr std::uint16_t slotID = 0x4801;
inline constexpr std::uint16_t slotName = 0x4802;
inline constexpr std::uint16_t segment = 0x4803;
inline constexpr std::uint16_t physicalTrackNumber = 0x4804;
inline constexpr std::uint16_t editRate = 0x4B01;
inline constexpr std::uint16_t origin = 0x4B02;
inline constexpr std::uint16_t parameterDefinition = 0x4C01;
inline constexpr std::uint16_t constantValue = 0x4D01;
inline constexpr std::uint16_t taggedValueName = 0x5001;
inline constexpr std::uint16_t taggedValueValue = 0x5003;
inline constexpr std::uint16_t describedSlots = 0x6102;
inline constexpr std::uint16_t commentMarkerAttributes =
    0xFFD3;                                                  // a comment marker's list of name and value attributes
inline constexpr std::uint16_t commentMarkerTime = 0xFFD7;   // a comment marker's time text
inline constexpr std::uint16_t commentMarkerDate = 0xFFD8;   // a comment marker's date text
inline constexpr std::uint16_t commentMarkerUser = 0xFFD9;   // a comment marker's user text
inline constexpr std::uint16_t commentMarkerColor = 0xFFDA;  // a comment marker's colour (three 16-bit components)
inline constexpr std::uint16_t commentMarkerColorExtended =
    0xFFDB;  // a comment marker's extended colour (three 16-bit components)

}  // namespace AAFPropertyPID
}  // namespace tovrin::aaf
