#pragma once

#include "aaf/AAFAuid.hpp"

namespace tovrin::aaf {

struct AAFObject;

// The identifiers of the AAF classes and definitions that the toolkit
// recognises. Objects are recognised by comparing their class ID with these
// byte for byte; the hex texts are the stored byte order.
namespace AAFClassIDs {

// class CompositionMob
inline constexpr AAFAuid compositionMob = AAFAuid::fromHex("0101010d01010035060e2b3402060101");
// class MasterMob
inline constexpr AAFAuid masterMob = AAFAuid::fromHex("0101010d01010036060e2b3402060101");
// class SourceMob
inline constexpr AAFAuid sourceMob = AAFAuid::fromHex("0101010d01010037060e2b3402060101");
// class TimelineMobSlot
inline constexpr AAFAuid timelineMobSlot = AAFAuid::fromHex("0101010d0101003b060e2b3402060101");
// class EventMobSlot
inline constexpr AAFAuid eventMobSlot = AAFAuid::fromHex("0101010d01010039060e2b3402060101");
// class Sequence
inline constexpr AAFAuid sequence = AAFAuid::fromHex("0101010d0101000f060e2b3402060101");
// class SourceClip
inline constexpr AAFAuid sourceClip = AAFAuid::fromHex("0101010d01010011060e2b3402060101");
// class Filler
inline constexpr AAFAuid filler = AAFAuid::fromHex("0101010d01010009060e2b3402060101");
// class Timecode
inline constexpr AAFAuid timecode = AAFAuid::fromHex("0101010d01010014060e2b3402060101");
// class NetworkLocator
inline constexpr AAFAuid networkLocator = AAFAuid::fromHex("0101010d01010032060e2b3402060101");
// class DescriptiveMarker
inline constexpr AAFAuid descriptiveMarker = AAFAuid::fromHex("0101010d01010041060e2b3402060101");
// class CommentMarker
inline constexpr AAFAuid commentMarker = AAFAuid::fromHex("0101010d01010008060e2b3402060101");
// class NestedScope
inline constexpr AAFAuid nestedScope = AAFAuid::fromHex("0101010d0101000b060e2b3402060101");
// class OperationGroup
inline constexpr AAFAuid operationGroup = AAFAuid::fromHex("0101010d0101000a060e2b3402060101");
// class Selector
inline constexpr AAFAuid selector = AAFAuid::fromHex("0101010d0101000e060e2b3402060101");
// class ScopeReference
inline constexpr AAFAuid scopeReference = AAFAuid::fromHex("0101010d0101000d060e2b3402060101");
// class EssenceGroup
inline constexpr AAFAuid essenceGroup = AAFAuid::fromHex("0101010d01010005060e2b3402060101");
// class Transition
inline constexpr AAFAuid transition = AAFAuid::fromHex("0101010d01010017060e2b3402060101");
// class ConstantValue
inline constexpr AAFAuid constantValue = AAFAuid::fromHex("0101010d0101003d060e2b3402060101");
// the Mob.UsageCode value that marks a top-level composition
inline constexpr AAFAuid topLevelUsage = AAFAuid::fromHex("0201010d01010007060e2b3404010101");
// the Mob.UsageCode value that marks a subclip
inline constexpr AAFAuid subClipUsage = AAFAuid::fromHex("0201010d01010005060e2b3404010101");
// the picture data definition (a slot segment's Component.DataDefinition)
inline constexpr AAFAuid pictureDataDef = AAFAuid::fromHex("0202030100010000060e2b3404010101");
// the sound data definition
inline constexpr AAFAuid soundDataDef = AAFAuid::fromHex("0202030100020000060e2b3404010101");
// the operation definition of the Avid SubCap caption effect
inline constexpr AAFAuid subCapEffect = AAFAuid::fromHex("0a52fee415b87f44a9692d5e1c5f6c14");
// the parameter definition of the SubCap parameter that carries the caption text
inline constexpr AAFAuid subCapTextParameter = AAFAuid::fromHex("961a0231335b514595e0317fddf547df");
// the operation definition of the motion effect (label "Motion")
inline constexpr AAFAuid motionEffect = AAFAuid::fromHex("90a82e9d6809d3118a380050040ef7d2");

// True when the object's class ID has exactly the bytes of `classID`.
bool matches(const AAFObject& object, const AAFAuid& classID) noexcept;

}  // namespace AAFClassIDs
}  // namespace tovrin::aaf
