/*
 * Decides whether a property key belongs to the built-in layout of an object or is an extra added
 * on top of it. Key lists, one per class level, are joined by buildTable() into a set for each
 * class code. knownKeys() builds that table on its first call and then only reads it, while
 * trackRowKeys() does the same for track rows, which have a list of their own. kind() picks one of
 * the two sets and looks the key up, after first taking leading-underscore keys as schema.
 */
#include "avb/AVBPropertySchema.hpp"

#include <initializer_list>
#include <map>
#include <vector>

namespace tovrin::avb::AVBPropertySchema {

namespace {

using Keys = std::initializer_list<std::string_view>;

// Track rows have no class code in the table, so this list is reached only through trackRowKeys().
// It has "session_attr" where kComponent has "session_attrs", and lookups are exact, so the two
// are not interchangeable: "session_attrs" on a track row is an extra.
const Keys kTrackRow = {"flags",    "index",        "attributes",       "session_attr", "component", "filler_proxy",
                        "bob_data", "control_code", "control_sub_code", "start_pos",    "read_only", "lock_number"};
// The base level of the component classes. It leaves out "length" on purpose of lookup: COMP and
// SEQU are built without that key, so for them "length" counts as an extra.
const Keys kComponent = {"left_bob",        "right_bob",     "media_kind_id", "edit_rate_mantissa",
                         "edit_rate_exp10", "edit_rate",     "name",          "effect_id",
                         "attributes",      "session_attrs", "precomputed",   "param_list"};
// The four mob_id keys here recur in kComposition, kMSMLocator, kMobRef and kAPOS. Each list holds
// its own copy, so another form of the id has to be added to each of them.
const Keys kSourceClip = {"mob_id_lo", "mob_id_hi", "track_id", "start_time", "mob_id", "mob_id_data"};
const Keys kTimecode = {"flags", "fps", "unused6", "start"};
const Keys kEdgecode = {"header", "film_kind", "code_format", "base_perf", "unused_u32", "start_ec"};
const Keys kTrackRef = {"relative_scope", "relative_track"};
const Keys kParamClip = {"interp_kind", "value_type", "control_points", "extrap_kind", "fields"};
const Keys kControlClip = {"interp_kind", "control_points"};
// This level brings its own "length", which is why the classes built on it do not also pass the
// separate length list in buildTable().
const Keys kTrackGroupLevel = {"mc_mode", "length", "num_scalars", "tracks"};
const Keys kComposition = {"mob_id_lo",  "mob_id_hi",     "last_modified", "mob_type_id", "usage_code",
                           "descriptor", "creation_time", "mob_id",        "mob_id_data"};
const Keys kTrackEffect = {"left_length",    "right_length",    "info_version",        "info_current",
                           "info_smooth",    "info_color_item", "info_quality",        "info_is_reversed",
                           "info_aspect_on", "keyframes",       "info_force_software", "info_never_hardware",
                           "trackman"};
// Entries are compared character by character. Changing the spelling of one, such as
// "supports_seperate_gain", would make kind() report the old spelling as an extra.
const Keys kPanVolume = {
    "level", "pan", "suppress_validation", "level_set", "pan_set", "supports_seperate_gain", "is_trim_gain_effect"};
const Keys kMask = {"is_double", "mask_bits"};
const Keys kMotion = {"speed_num", "speed_den", "offset_adjust", "source_param_list", "new_source_calculation"};
const Keys kSelector = {"is_ganged", "selected"};
// The bin's own fields are listed in full, so that none of them (its items
// above all) can be deleted as if an edit had added it.
const Keys kBin = {"sifted_settings",
                   "sort_columns",
                   "mac_font",
                   "mac_font_size",
                   "mac_image_scale",
                   "home_rect",
                   "background_color",
                   "foreground_color",
                   "ql_image_scale",
                   "attributes",
                   "was_iconic",
                   "items",
                   "uid",
                   "view_setting",
                   "large_bin",
                   "display_mask",
                   "display_mode",
                   "sifted"};
const Keys kSetting = {"name", "kind", "attr_count", "attr_type", "attributes"};
const Keys kBinView = {"columns", "format_descriptors"};
// One list serves four class codes, so a key added here becomes schema for FILE, WINF, UNXL and
// WINL together.
const Keys kFileLocator = {"path", "path_posix", "path_utf8", "path2_utf8"};
const Keys kMSMLocator = {"mob_id_lo", "mob_id_hi",   "last_known_volume",     "domain_type",
                          "mob_id",    "mob_id_data", "last_known_volume_utf8"};
const Keys kParameterItem = {"uuid", "value_type", "value", "name", "enable", "control_track", "contribs_to_sig"};
const Keys kBinRef = {"uid_high", "uid_low", "name", "name_utf8"};
const Keys kMobRef = {"mob_id_lo", "mob_id_hi", "position", "mob_id", "mob_id_data"};
const Keys kMarker = {"comp_offset", "attributes", "color", "handled_codes"};
const Keys kTrackerData = {"settings",      "clip_version", "clips", "offset_tracking", "smoothing", "jitter_removal",
                           "filter_amount", "clip5",        "clip6"};
const Keys kEffectParameters = {"orig_length", "window_offset", "keyframe_size", "parameters"};
const Keys kPluginParameters = {"byte_order", "uuid", "data"};
const Keys kAudioPlugin = {"plugins",  "mob_id_lo_hint",   "mob_id_hi_hint", "mark_in",
                           "mark_out", "tracks_to_affect", "rendering_mode", "padding_secs",
                           "mob_id",   "mob_id_data",      "preset_path"};
const Keys kEqualizer = {"bands", "filter_name", "effect_enable"};
const Keys kAPOS = {"mob_id_lo",  "mob_id_hi", "mob_id",     "mob_id_data",
                    "sample_num", "length",    "track_type", "track_index"};
const Keys kABOB = {"strip", "offset", "byte_length", "spos_invalid"};
const Keys kDIDP = {"trailing_discards", "need_seq_hdr", "leader_length"};
const Keys kMediaDescriptor = {"mob_kind", "locator", "intermediate", "physical_media",
                               "uuid",     "wchar",   "wchar_string", "attributes"};
// Used only after kMediaDescriptor, never by itself. The edit rate keys repeat those in kComponent
// because no class combines the two families.
const Keys kMediaFile = {"edit_rate_mantissa", "edit_rate_exp10", "edit_rate", "length", "is_omfi", "data_offset"};
// The sound fields that PCMA and MPGA share, each followed by its own.
const Keys kSound = {
    "channels", "quantization_bits", "sample_rate_mantissa",        "sample_rate_exp10", "sample_rate",
    "locked",   "audio_ref_level",   "electro_spatial_formulation", "dial_norm",         "coding_format"};
const Keys kPCMA = {
    "block_align",           "sequence_offset",      "average_bps",           "has_peak_envelope_data",
    "peak_envelope_version", "peak_envelope_format", "points_per_peak_value", "peak_envelope_block_size",
    "peak_channel_count",    "peak_frame_count",     "peak_of_peaks_offset",  "peak_envelope_timestamp",
    "ebu_timestamp",         "timecode_framerate"};
const Keys kMPGA = {"bit_rate", "sub_frame_alignment", "origin"};
const Keys kDIDD = {"stored_height",
                    "stored_width",
                    "sampled_height",
                    "sampled_width",
                    "sampled_x_offset",
                    "sampled_y_offset",
                    "display_height",
                    "display_width",
                    "display_x_offset",
                    "display_y_offset",
                    "frame_layout",
                    "aspect_num",
                    "aspect_den",
                    "line_map",
                    "alpha_transparency",
                    "uniformness",
                    "did_image_size",
                    "next_did_desc",
                    "compress_method",
                    "resolution_id",
                    "image_alignment_factor",
                    "frame_index_byte_order",
                    "frame_sample_size",
                    "first_frame_offset",
                    "client_fill_start",
                    "client_fill_end",
                    "offset_to_rle_frame_index",
                    "frame_start_offset",
                    "valid_box",
                    "essence_box",
                    "source_box",
                    "framing_box",
                    "reformatting_option",
                    "transfer_characteristic",
                    "color_primaries",
                    "coding_equations",
                    "essence_compression",
                    "essence_element_size_kind",
                    "frame_checked_with_mapper"};
// Both "color_siting" and "color_sitting" are listed, so either one is schema for CDCI, MPGI and
// JPED.
const Keys kCDCI = {"horizontal_subsampling", "vertical_subsampling", "component_width", "color_siting",
                    "color_sitting",          "black_ref_level",      "white_ref_level", "color_range",
                    "frame_index_offset",     "alpha_sampled_width",  "ignore_bw"};
const Keys kMPGI = {"mpeg_version",    "profile",          "gop_structure",  "stream_type",    "random_access",
                    "leading_discard", "trailing_discard", "min_gop_length", "max_gop_length", "sequence_hdr"};
const Keys kJPED = {"jpeg_table_id", "jpeg_frame_index_offset", "quantization_tables", "image_start_align"};
const Keys kRGBA = {"pixel_layout",     "frame_index_offset", "has_comp_min_ref", "comp_min_ref",
                    "has_comp_max_ref", "comp_max_ref",       "alpha_min_ref",    "alpha_max_ref"};
// "first_frame_offset" is also in kDIDD, but DATD and ANCD do not include that level, so the key
// has to be repeated here.
const Keys kDATD = {"is_offset_to_frame_indexes_valid", "offset_to_frame_indexes", "first_frame_offset",
                    "min_sample_size", "max_sample_size"};

// Class code → the key lists its levels contribute, base level first.
std::map<std::string, KeySet, std::less<>> buildTable() {
    // The map owns its codes as strings, and std::less<> lets knownKeys() search it with a
    // string_view without building a temporary string.
    std::map<std::string, KeySet, std::less<>> table;
    // Joins all parts into one set and stores it under each code. An initializer_list does not own
    // its elements, but the arrays behind the arguments outlive the call, and the set is filled
    // before it returns.
    auto add = [&](std::initializer_list<std::string_view> codes, std::initializer_list<Keys> parts) {
        KeySet keys;
        for (const auto& part : parts)
            for (auto key : part) keys.emplace(key);
        // Each code gets its own copy of the set. emplace() keeps an existing entry, so if a code
        // were added twice the second key list would be silently dropped; extend the existing
        // add() line instead.
        for (auto code : codes) table.emplace(std::string(code), keys);
    };
    // Single-key levels shared by several classes below. They are named so that they can be passed
    // next to the longer lists.
    const Keys length = {"length"};
    const Keys phase = {"phase_offset"};
    // Only these two keys are known for ATTR, so any key on it that does not start with an
    // underscore is an extra.
    add({"ATTR"}, {{"__key_forms", "__key_order"}});
    add({"PRLS", "TMCS"}, {{"items"}});
    add({"ABIN"}, {kBin});
    add({"BINF"}, {kBin, {"binf_attributes"}});
    add({"ASET"}, {kSetting});
    // A bin view is a setting with the view's own level after it.
    add({"BVst"}, {kSetting, kBinView});
    add({"COMP"}, {kComponent});
    add({"SEQU"}, {kComponent, {"components"}});
    add({"CLIP", "FILL"}, {kComponent, length});
    // Levels add up: 12 keys from kComponent, 1 from length and 6 from kSourceClip give SCLP 19
    // known keys.
    add({"SCLP"}, {kComponent, length, kSourceClip});
    add({"TCCP"}, {kComponent, length, kTimecode});
    add({"ECCP"}, {kComponent, length, kEdgecode});
    add({"TRKR"}, {kComponent, length, kTrackRef});
    add({"PRCL"}, {kComponent, length, kParamClip});
    add({"CTRL"}, {kComponent, length, kControlClip});
    add({"TRKG"}, {kComponent, kTrackGroupLevel});
    add({"CMPO"}, {kComponent, kTrackGroupLevel, kComposition});
    add({"TKFX"}, {kComponent, kTrackGroupLevel, kTrackEffect});
    // "cutpoint" is schema for TNFX alone. On TKFX, which has the same levels without it, the key
    // is an extra.
    add({"TNFX"}, {kComponent, kTrackGroupLevel, kTrackEffect, {"cutpoint"}});
    add({"PVOL"}, {kComponent, kTrackGroupLevel, kTrackEffect, kPanVolume});
    add({"WARP", "REPT"}, {kComponent, kTrackGroupLevel, phase});
    add({"MASK"}, {kComponent, kTrackGroupLevel, phase, kMask});
    add({"STRB"}, {kComponent, kTrackGroupLevel, phase, {"strobe_value"}});
    add({"SPED"}, {kComponent, kTrackGroupLevel, phase, kMotion});
    add({"RSET"}, {kComponent, kTrackGroupLevel, {"rep_set_type"}});
    add({"SLCT"}, {kComponent, kTrackGroupLevel, kSelector});
    add({"ASPI"}, {kComponent, kTrackGroupLevel, kTrackEffect, kAudioPlugin});
    add({"EQMB"}, {kComponent, kTrackGroupLevel, kTrackEffect, kEqualizer});
    add({"FILE", "WINF", "UNXL", "WINL"}, {kFileLocator});
    add({"MSML"}, {kMSMLocator});
    add({"URLL"}, {{"empty"}});
    add({"PRIT"}, {kParameterItem});
    add({"GRFX"}, {{"pict_data"}});
    add({"CCFX"}, {{"color_correction"}});
    add({"SHLP"}, {{"shape_data"}});
    add({"MCBR"}, {kBinRef});
    add({"MCMR"}, {kMobRef});
    // A marker is a mob reference with the marker's own level after it.
    add({"TMBC"}, {kMobRef, kMarker});
    add({"TKMN"}, {{"data_slots", "param_slots"}});
    add({"TKDS"}, {{"tracker_data", "track_fg"}});
    add({"TKPS"}, {{"settings", "params"}});
    add({"TKDA"}, {kTrackerData});
    add({"TKPA"}, {{"settings"}});
    add({"FXPS"}, {kEffectParameters});
    add({"AVUP"}, {kPluginParameters});
    add({"APOS"}, {kAPOS});
    // Each of these classes extends the one before: APOS has 8 keys, ABOB 12, DIDP 15 and MPGP 16.
    // A key added to kAPOS therefore reaches all four.
    add({"ABOB"}, {kAPOS, kABOB});
    add({"DIDP"}, {kAPOS, kABOB, kDIDP});
    add({"MPGP"}, {kAPOS, kABOB, kDIDP, {"fields"}});
    // Codes are case-sensitive, so "MDES" and "mdes" need separate entries even though their keys
    // are the same.
    add({"MDES", "mdes", "MDFM", "MDNG"}, {kMediaDescriptor});
    add({"MDTP"}, {kMediaDescriptor, {"cframe"}});
    add({"MDFL"}, {kMediaDescriptor, kMediaFile});
    add({"MULD"}, {kMediaDescriptor, kMediaFile, {"descriptors"}});
    add({"WAVE", "WAVD", "AIFC"}, {kMediaDescriptor, kMediaFile, {"summary", "data_pos"}});
    add({"PCMA"}, {kMediaDescriptor, kMediaFile, kSound, kPCMA});
    add({"MPGA"}, {kMediaDescriptor, kMediaFile, kSound, kMPGA});
    add({"DIDD", "RLED"}, {kMediaDescriptor, kMediaFile, kDIDD});
    add({"CDCI"}, {kMediaDescriptor, kMediaFile, kDIDD, kCDCI});
    add({"MPGI"}, {kMediaDescriptor, kMediaFile, kDIDD, kCDCI, kMPGI});
    add({"JPED"}, {kMediaDescriptor, kMediaFile, kDIDD, kCDCI, kJPED});
    // RGBA builds on kDIDD directly and skips kCDCI, so "frame_index_offset" comes from its own
    // list.
    add({"RGBA"}, {kMediaDescriptor, kMediaFile, kDIDD, kRGBA});
    add({"DATD"}, {kMediaDescriptor, kMediaFile, kDATD});
    add({"ANCD"}, {kMediaDescriptor, kMediaFile, kDATD, {"manifest_element_count"}});
    return table;
}

}  // namespace

// Returns a reference to a set that lives until the program ends, so callers need not copy it. An
// unknown code gives an empty set, which no listed code has, since every add() call supplies at
// least one key.
const KeySet& knownKeys(std::string_view classId) {
    // Built once, on the first call; the language makes that initialization thread-safe, and the
    // const table is not changed afterwards.
    static const auto table = buildTable();
    // Gives unknown codes something lasting to refer to; returning a temporary set would leave the
    // caller with a dangling reference.
    static const KeySet none;
    const auto found = table.find(classId);
    return found == table.end() ? none : found->second;
}

const KeySet& trackRowKeys() {
    static const KeySet keys(kTrackRow.begin(), kTrackRow.end());
    return keys;
}

// Needs two leading underscores, which is narrower than the test in kind(): "_x" is not internal
// here, yet kind() still reports it as schema.
bool isInternalKey(std::string_view key) {
    return key.starts_with("__");
}

// For a track row the class code is ignored: "start_pos" is schema with isTrackRow set, but an
// extra for class SEQU without it. With an unknown class code, every key that lacks a leading
// underscore comes out as an extra.
Kind kind(std::string_view key, std::string_view classId, bool isTrackRow) {
    // Must come before the lookup, because keys such as AVBPropertyPatch::classIdKey are not in
    // the class lists and would otherwise be reported as extras.
    if (key.starts_with("_")) return Kind::schema;
    const KeySet& keys = isTrackRow ? trackRowKeys() : knownKeys(classId);
    return keys.contains(key) ? Kind::schema : Kind::extra;
}

}  // namespace tovrin::avb::AVBPropertySchema
