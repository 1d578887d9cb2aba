#pragma once

// The program's one version constant: reported to the page, sent in the user agent, compared with
// the lowest version a release asks for, and recorded in settings backups and learn uploads.
inline constexpr char program_version[] = "1.1.0";
