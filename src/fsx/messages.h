#pragma once

// Every sentence the file-safety helpers can show.
namespace fsx::msg {

inline constexpr char refuse_wtf[] = "refusing to write inside a WTF folder: {}";
inline constexpr char restore_outside_wtf[] = "restore writes only go inside WTF";

// A system error with the path it concerns: "No such file or directory (/a/b)".
inline constexpr char with_path[] = "{} ({})";
inline constexpr char not_regular[] = "not a regular file ({})";
inline constexpr char too_large[] = "file larger than {} bytes ({})";

inline constexpr char size_mismatch[] = "size {} is not {}";
inline constexpr char digest_mismatch[] = "SHA-256 {} is not {}";

}  // namespace fsx::msg
