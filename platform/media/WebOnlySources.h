#pragma once
// Media players read web addresses only.
//
// GStreamer makes a source element for every address it is to read (gst_element_make_from_uri): the item's own,
// the segments and variant playlists an HLS playlist names, its keys, a playlist refreshed. The HLS demuxer reads
// variant playlists and keys with sources of its own, outside the player's pipeline, where no signal of the
// pipeline sees them. So that none of them reads a local file or speaks another protocol, every scheme but http
// and https is claimed by a source of ours, ranked above every other source: it takes the address and fails as
// soon as it is started, with an error naming the scheme, having opened nothing. The read then fails, and the
// player with it.
//
// The claim holds in this process for every GStreamer source made from an address after it was installed.

namespace platform {

// Installs the refusing source once (needs ensureGStreamer()); false when it cannot be installed.
bool refuseNonWebSources();

// Has web addresses read by libcurl's source (curlhttpsrc) where GStreamer has it, by ranking it above every
// other http source: libsoup's (souphttpsrc) now and then crashes on its session thread when a player is stopped
// after a seek or a rate change. Without curlhttpsrc nothing changes. Once per process (needs ensureGStreamer()).
void preferCurlWebSource();

// The element name of the refusing source (for tests and logs).
inline constexpr const char* kRefusingSourceName = "vemorarefusingsrc";

}  // namespace platform
