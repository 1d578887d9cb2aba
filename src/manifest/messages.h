/*
 * Format strings for what the manifest code can report; each "{}" takes one argument when the text
 * is formatted, and a text without one is shown as it stands.
 */
#pragma once

// Every sentence the release manifest can show.
namespace manifest::msg {

// These four texts give the broad outcome: an unreadable manifest, an unknown key, a signature
// mismatch, or content that is not valid, with the detail in its placeholder.
inline constexpr char not_readable[] = "the manifest is not readable: {}";
inline constexpr char unknown_key[] = "the manifest was signed with an unknown key ({})";
inline constexpr char bad_signature[] = "the manifest signature does not match; nothing will be installed";
inline constexpr char not_valid[] = "the manifest is not valid: {}";

inline constexpr char unknown_schema[] = "unknown schema";
inline constexpr char bad_version[] = "version";
inline constexpr char bad_file_url[] = "file url must be /manager/files/<version>.zip";
inline constexpr char bad_sha256[] = "sha256";
inline constexpr char bad_size[] = "size";
inline constexpr char needs_manager[] = "this release needs Manager {} or newer";

// Both unknown_pack and no_usable_pack put their argument inside double quotes.
inline constexpr char unknown_pack[] = "unknown pack \"{}\"";
inline constexpr char bad_pack_folder[] = "pack folder";
inline constexpr char bad_pack_version[] = "pack version";
inline constexpr char bad_pack_url[] = "pack url";
inline constexpr char bad_pack_sha256[] = "pack sha256";
inline constexpr char bad_pack_size[] = "pack size";
inline constexpr char pack_needs_manager[] = "needs Manager {} or newer";
inline constexpr char no_usable_pack[] = "the website has no usable \"{}\" pack for this Manager";

}  // namespace manifest::msg
