#pragma once

#include <string>
#include <string_view>

namespace tovrin::platform {

// The path a media locator names, as this system sees it: what the AAF
// toolkit's locators, the bins' locators and the media references of OTIO
// files hold (a file URL, a POSIX path, a Windows path) becomes one text.
//
// - White space and line breaks around the text go.
// - A "file:" URL (scheme in any case) gives its path, percent escapes
//   decoded once: "file:///mnt/nas/a.mov" is "/mnt/nas/a.mov", and so is
//   "file://localhost/mnt/nas/a.mov". "?" and "#" belong to the name.
// - A URL with another host names a network share: "file://nas/share/a.mov"
//   and "file:////nas/share/a.mov" both read "//nas/share/a.mov".
// - A Windows path keeps its drive, with "/" between its folders:
//   "file:///C%3A/Avid%20MediaFiles/x.mxf", "file://C:/Avid MediaFiles/x.mxf"
//   and "C:\Avid MediaFiles\x.mxf" all read "C:/Avid MediaFiles/x.mxf"; a UNC
//   path "\\nas\share\a.mov" reads "//nas/share/a.mov". A drive whose colon
//   a Windows locator stored as a slash, "C//Program Files/x.mov", reads
//   "C:/Program Files/x.mov".
// - A text that is no URL has its percent escapes decoded once, when they
//   decode to UTF-8; a malformed escape leaves the whole text as it was.
// - A doubled slash before "Users/", "private/" or "Volumes/" is one slash
//   too many, not a share ("//Users/ed/a.mov" is "/Users/ed/a.mov"), and a
//   startup disk's name in front of "/Volumes/" goes ("/Macintosh
//   HD/Volumes/A/a.mov" is "/Volumes/A/a.mov").
//
// Nothing is added: a path never gains a "/Volumes" prefix, and the file
// system is not asked.
std::string localMediaPath(std::string_view locator);

// The user comment in which Media Composer keeps the path a clip's file had
// where the editor imported or linked it. When a clip's master holds it, it
// is the clip's media path (through localMediaPath), before the import
// source the master's attributes name and before any locator: those name a
// path the editor's system resolved on its own disk, or the copies it made.
inline constexpr std::string_view kEditorPathComment = "UNC Path";

}  // namespace tovrin::platform
