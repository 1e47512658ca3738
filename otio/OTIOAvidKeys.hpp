#pragma once

#include <string_view>

// The Avid-flavoured key vocabulary of OTIO: the "AAF" metadata blocks that
// Avid-flavoured exports and the AAF adapters write, and that the import hub
// reads back. Beside OTIODravisKeys; no key is declared twice.
namespace tovrin::otio::OTIOAvidKeys {

// Timeline metadata: the start timecode. Part of the vocabulary; the hub does
// not read it.
inline constexpr std::string_view timecode = "AAF_Timecode";

// The member of a "metadata" object that holds the AAF metadata (marker,
// effect).
inline constexpr std::string_view metadataKey = "AAF";

// The blocks every object of an Avid-flavoured document carries: the AAF
// class it stands for, its name, and for timeline objects the media kind,
// length and data definition.
inline constexpr std::string_view className = "ClassName";
inline constexpr std::string_view name = "Name";
inline constexpr std::string_view mobID = "MobID";
inline constexpr std::string_view slots = "Slots";
inline constexpr std::string_view mediaKind = "MediaKind";
inline constexpr std::string_view length = "Length";
inline constexpr std::string_view physicalTrackNumber = "PhysicalTrackNumber";
inline constexpr std::string_view slotID = "SlotID";
inline constexpr std::string_view relativeScope = "RelativeScope";
inline constexpr std::string_view relativeSlot = "RelativeSlot";
inline constexpr std::string_view dataDefinition = "DataDefinition";
inline constexpr std::string_view description = "Description";
inline constexpr std::string_view identification = "Identification";

// A marker's AAF metadata: its DescriptiveMarker.
inline constexpr std::string_view position = "Position";
inline constexpr std::string_view comment = "Comment";
inline constexpr std::string_view commentMarkerUser = "CommentMarkerUser";
inline constexpr std::string_view attachedPhysicalTrackNumber = "AttachedPhysicalTrackNumber";
inline constexpr std::string_view commentMarkerAttributeList = "CommentMarkerAttributeList";
inline constexpr std::string_view attachedSlotID = "AttachedSlotID";
inline constexpr std::string_view describedSlots = "DescribedSlots";
inline constexpr std::string_view userComments = "UserComments";
inline constexpr std::string_view databaseID = "DatabaseID";
inline constexpr std::string_view commentMarkerColor = "CommentMarkerColor";
inline constexpr std::string_view commentMarkerColorExtended = "CommentMarkerColorExtended";

// The attributes of a CommentMarkerAttributeList; every name begins with the
// prefix.
inline constexpr std::string_view attributePrefix = "_ATN_CRM_";
inline constexpr std::string_view attributeColor = "_ATN_CRM_COLOR";
inline constexpr std::string_view attributeColorExtended = "_ATN_CRM_COLOR_EXTENDED";
inline constexpr std::string_view attributeUser = "_ATN_CRM_USER";
inline constexpr std::string_view attributeDate = "_ATN_CRM_DATE";
inline constexpr std::string_view attributeLongCreateDate = "_ATN_CRM_LONG_CREATE_DATE";
inline constexpr std::string_view attributeLongModDate = "_ATN_CRM_LONG_MOD_DATE";
inline constexpr std::string_view attributeTrack = "_ATN_CRM_TRK";
inline constexpr std::string_view attributeID = "_ATN_CRM_ID";
inline constexpr std::string_view attributeLength = "_ATN_CRM_LENGTH";
inline constexpr std::string_view attributeMarkName = "_ATN_CRM_MARKNAME";
inline constexpr std::string_view attributeComment = "_ATN_CRM_COM";
inline constexpr std::string_view attributeTimecode = "_ATN_CRM_TC";

// The effects an item of an Avid-flavoured document plays through, outermost
// first, each an OperationGroup named by the effect.
inline constexpr std::string_view operationGroups = "OperationGroups";

// An effect's AAF metadata: the operation and, beside it, its parameters.
inline constexpr std::string_view operation = "Operation";
inline constexpr std::string_view operationName = "Name";
inline constexpr std::string_view parameters = "Parameters";
inline constexpr std::string_view speedRatio = "SpeedRatio";

// The provenance built from an Avid marker's attributes (its other keys are
// the companion's OTIODravisKeys::provenance* texts).
inline constexpr std::string_view provenanceSourceValue = "avid";
inline constexpr std::string_view provenanceUser = "user";
inline constexpr std::string_view provenanceDate = "date";
inline constexpr std::string_view provenanceOriginalColor = "originalColor";
// The vendor namespace that carries the attributes themselves, as JSON text.
inline constexpr std::string_view vendorNamespaceCRM = "AAF_CRM";

}  // namespace tovrin::otio::OTIOAvidKeys
