/*
 * Holds localMediaPath to a table of media locators and the paths they must become. The rows run
 * from file URLs through network shares and Windows drives to plain paths. In the results, drives
 * and shares use forward slashes, and a share starts with two of them. Escapes that cannot be
 * decoded leave the locator as it was.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/MediaPath.hpp"

namespace tovrin::platform {
namespace {

// The host part of a URL decides the form: an empty one or localhost drops out, C: is taken as a
// drive, and another name such as nas becomes //nas. A drive is a single letter, so ab:/x stays as
// it is.
TEST(LocalMediaPath, Table) {
    struct Case {
        const char* label;
        std::string locator;
        std::string path;
    };
    // Decoding happens once: %2541 becomes %41 and must not go on to become A. Two leading slashes
    // normally mean a share, as in //animation, but before Users, private or Volumes one of them
    // is dropped, since those are folders of the local disk. A leading disk name goes when Volumes
    // comes right after it; in /Users/x/Volumes/A it comes third, so that path stays.
    const Case cases[] = {
        // Local files, however the URL spells them.
        {"Linux mount", "file:///mnt/nas/a.mov", "/mnt/nas/a.mov"},
        {"removable media", "file:///media/ed/CARD/a.mov", "/media/ed/CARD/a.mov"},
        {"localhost", "file://localhost/Users/ed/a.mov", "/Users/ed/a.mov"},
        {"localhost in any case, scheme in any case", "File://LOCALHOST/home/ed/a.mov", "/home/ed/a.mov"},
        {"one slash", "file:/home/ed/a.mov", "/home/ed/a.mov"},
        {"escapes decoded once", "file:///home/ed/My%20Clip%2541.mov", "/home/ed/My Clip%41.mov"},
        {"query and fragment characters are part of the name", "file:///a/b?c#d.mov", "/a/b?c#d.mov"},
        {"an escape that is no UTF-8 leaves the URL", "file:///a/%FF.mov", "file:///a/%FF.mov"},
        {"white space and line breaks around it", " file:///Volumes/Media/a.mov\r\n", "/Volumes/Media/a.mov"},
        {"a macOS volume stays as it is", "file:///Volumes/Media/a.mov", "/Volumes/Media/a.mov"},
        // Network shares.
        {"a host names a share", "file://nas/share/a.mov", "//nas/share/a.mov"},
        {"an escaped host", "file://My%20NAS/a.mov", "//My NAS/a.mov"},
        {"four slashes name a share too", "file:////animation/root/work/1.aaf", "//animation/root/work/1.aaf"},
        {"a UNC path", "\\\\nas\\share\\a.mov", "//nas/share/a.mov"},
        {"a share path stays", "//nas/share/a.mov", "//nas/share/a.mov"},
        // Windows drives.
        {"escaped drive", "file:///C%3A/Avid%20MediaFiles/MXF/1/x.mxf", "C:/Avid MediaFiles/MXF/1/x.mxf"},
        {"drive with localhost", "file://localhost/D%3a/media/a.mov", "D:/media/a.mov"},
        {"drive as the host", "file://C:/Avid MediaFiles/x.mxf", "C:/Avid MediaFiles/x.mxf"},
        {"drive colon stored as a slash", "C//Program Files/Avid/x.mp4", "C:/Program Files/Avid/x.mp4"},
        {"old bar spelling", "file:///c|/media/a.mov", "c:/media/a.mov"},
        {"backslashes", "C:\\Avid MediaFiles\\MXF\\1\\x.mxf", "C:/Avid MediaFiles/MXF/1/x.mxf"},
        // Plain paths.
        {"a plain path's escapes", "/home/ed/My%20Clip.mov", "/home/ed/My Clip.mov"},
        {"a malformed escape leaves the path", "/home/ed/a%ZZ.mov", "/home/ed/a%ZZ.mov"},
        {"a lone percent at the end", "/home/ed/a%4", "/home/ed/a%4"},
        {"no volume is added", "/MyDisk/Media/a.mov", "/MyDisk/Media/a.mov"},
        {"nor to a URL's path", "file:///MyDisk/Media/a.mov", "/MyDisk/Media/a.mov"},
        {"a doubled slash before Users", "//Users/ed/a.mov", "/Users/ed/a.mov"},
        {"before private", "//private/tmp/a.mov", "/private/tmp/a.mov"},
        {"before Volumes", "file:////Volumes/Media/a.mov", "/Volumes/Media/a.mov"},
        {"a startup disk's name goes", "/Macintosh HD/Volumes/Media/a.mov", "/Volumes/Media/a.mov"},
        {"a deeper Volumes folder stays", "/Users/x/Volumes/A/a.mov", "/Users/x/Volumes/A/a.mov"},
        {"a relative path", "Media/a.mov", "Media/a.mov"},
        {"a drive-like word is no drive", "ab:/x", "ab:/x"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(localMediaPath(c.locator), c.path);
    }
}

}  // namespace
}  // namespace tovrin::platform
