#pragma once

#include <cstdint>

namespace tovrin::aaf {

// Property ids (pids) of the properties the toolkit reads, with the names the
// property-name table shows for them. The six comment-marker pids are the
// values Avid writes; they are used as they stand in every file.
namespace AAFPropertyPID {

inline constexpr std::uint16_t dataDefinition = 0x0201;       // Component.DataDefinition
inline constexpr std::uint16_t length = 0x0202;               // Component.Length
inline constexpr std::uint16_t userComments = 0x0204;         // Component.UserComments
inline constexpr std::uint16_t choices = 0x0501;              // Choices
inline constexpr std::uint16_t stillFrame = 0x0502;           // StillFrame
inline constexpr std::uint16_t eventPosition = 0x0601;        // Event.Position
inline constexpr std::uint16_t eventComment = 0x0602;         // Event.Comment
inline constexpr std::uint16_t operationDefinition = 0x0B01;  // OperationDefinition
inline constexpr std::uint16_t inputSegments = 0x0B02;        // InputSegments
inline constexpr std::uint16_t parameters = 0x0B03;           // OperationGroup.Parameters
inline constexpr std::uint16_t nestedScopeSlots = 0x0C01;     // NestedScope.Slots
inline constexpr std::uint16_t selected = 0x0F01;             // Selected
inline constexpr std::uint16_t alternates = 0x0F02;           // Alternates
inline constexpr std::uint16_t components = 0x1001;           // Components
inline constexpr std::uint16_t sourceID = 0x1101;             // SourceID
inline constexpr std::uint16_t sourceMobSlotID = 0x1102;      // SourceMobSlotID
inline constexpr std::uint16_t startTime = 0x1201;            // StartTime
inline constexpr std::uint16_t timecodeStart = 0x1501;        // Start
inline constexpr std::uint16_t drop = 0x1503;                 // Drop
inline constexpr std::uint16_t cutPoint = 0x1802;             // CutPoint
inline constexpr std::uint16_t sampleRate = 0x3001;           // FileDescriptor.SampleRate
inline constexpr std::uint16_t frameLayout = 0x320C;          // FrameLayout
inline constexpr std::uint16_t urlString = 0x4001;            // URLString
inline constexpr std::uint16_t mobID = 0x4401;                // MobID
inline constexpr std::uint16_t mobName = 0x4402;              // Mob.Name
inline constexpr std::uint16_t slots = 0x4403;                // Mob.Slots
inline constexpr std::uint16_t usageCode = 0x4408;            // UsageCode
inline constexpr std::uint16_t essenceDescription = 0x4701;   // EssenceDescription
inline constexpr std::uint16_t slotID = 0x4801;               // SlotID
inline constexpr std::uint16_t slotName = 0x4802;             // SlotName
inline constexpr std::uint16_t segment = 0x4803;              // MobSlot.Segment
inline constexpr std::uint16_t physicalTrackNumber = 0x4804;  // PhysicalTrackNumber
inline constexpr std::uint16_t editRate = 0x4B01;             // EditRate
inline constexpr std::uint16_t origin = 0x4B02;               // TimelineMobSlot.Origin
inline constexpr std::uint16_t parameterDefinition = 0x4C01;  // Definition
inline constexpr std::uint16_t constantValue = 0x4D01;        // ConstantValue.Value
inline constexpr std::uint16_t taggedValueName = 0x5001;      // TaggedValue.Name
inline constexpr std::uint16_t taggedValueValue = 0x5003;     // TaggedValue.Value
inline constexpr std::uint16_t describedSlots = 0x6102;       // DescribedSlots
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
