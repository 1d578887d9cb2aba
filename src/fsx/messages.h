#pragma once

// Every sentence the file-safety helpers can show.
namespace fsx::msg {

inline constexpr char refuse_wtf[] = "refusing to write inside a WTF folder: {}";
inline constexpr char restore_outside_wtf[] = "restore writes only go inside WTF";

// A system error with the path it concerns: "No such file or directory (/a/b)".
inline constexpr char with_path[] = "{} ({})";
inline constexpr char not_regular[] = "not a regular file ({})";
inline constexpr char too_large[] = "file larger than {} bytes ({})";
// A folder met again on a walk's way back up is not the one the walk came down from.
inline constexpr char moved_while_walked[] = "folder moved while it was read ({})";

// A file-system failure that ends an operation.
inline constexpr char file_error[] = "file error: {}";

}  // namespace fsx::msg
