#pragma once

// What the plug-in says about itself: the browser reads the content types it takes
// and their extensions from here.

// "MIMEType" and "FileExtents" pair up by position ('|'-separated); one type may
// carry several extensions, separated by ",".
inline constexpr const char* PluginMimeTypes =
    "application/octet-stream|application/x-msdownload|application/zip|application/x-zip-compressed|"
    "application/arj|application/rar|audio/wav|audio/x-wav|audio/mpeg|video/mpeg|video/quicktime|"
    "video/msvideo|video/x-msvideo|video/x-ms-asf";
inline constexpr const char* PluginFileExtents = "exe|exe|zip|zip|arj|rar|wav|wav|mp3,mp2|mpg,mpeg|mov|avi|avi|asf";
inline constexpr const char* PluginDescription = "Corvane NS6/Opera Plugin";

// A value of the version information by name ("MIMEType", "FileExtents",
// "FileDescription", "ProductName", "Comments", "CompanyName", "InternalName",
// "OriginalFilename", "FileVersion"), or null.
const char* PluginVersionString(const char* name);

// "type:ext1,ext2:description;..." built from the two lists above.
const char* PluginMimeDescription();
