#pragma once
// Ties the app's three players (the live stream, the podcast episode, the news clip) to the audio session: the
// session is put into the playback category and activated when the manager starts (at launch), every change of
// the output volume goes to the usage log (which writes it only while the live stream plays), an interruption
// stops or pauses what plays (the now-playing information then shows a held episode or clip at rate 0, its time
// where it stopped) and its end restarts exactly that, unless the listener made a choice meanwhile: started a
// player (another channel, episode or clip, or the taken one again by hand: that one plays on, and nothing is
// started over it), pressed Pause (what was taken stays held), or let go of what was taken (a stopped episode, a
// released clip). The desktop's remote-control events reach the player the panels name: Play goes on with the
// held player (PlaybackCoordinator::heldPlayer: a paused episode or clip from where it is, else the radio;
// nothing when it plays already), Pause pauses what plays, PlayPause pauses what plays or else plays as Play
// does. The radio starts again on the stream set last while it is one of the current channel's; before any
// channel was started, or once another channel is shown, the current channel starts as the radio page's play
// button starts it. Whenever a player changes its buttons, and whenever a media player's item ends or cannot be
// played, the desktop's media panels are told the state of the held player: playing, paused (an episode or a
// clip held, also at its end) or stopped (the radio, or nothing held), and whether their Play can act (not for
// the radio of a channel without a stream it plays: told also when a channel is set; Play then does nothing);
// while an episode or a clip is loaded the now-playing information is written again then, and whenever that
// item's time jumps (loaded, sought, held up by the network), so the panels show its time and length as they
// are. Two resets: every player silenced at termination, the on-air elements forgotten when the app returns with
// nothing playing.
//
// The session's reports (volume, interruptions) and remote-control events arrive on the main queue; the
// manager works there. The resume flags are set only for a player that was playing when an interruption began
// and stay set across further "began" reports until an "ended" one acts on them; a "began" that comes after a
// player started drops them first, and takes what plays then.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/NotificationCatalogue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/AudioSession.h"
#include "platform/media/NowPlayingInfoCenter.h"

namespace vemora {

class AudioManager : public platform::KeyValueObserver, public std::enable_shared_from_this<AudioManager> {
public:
    // The manager the composition installed (see composition/AppServices.h).
    static AudioManager& shared();
    static void install(std::shared_ptr<AudioManager> manager);
    // A manager that has not started: no session set up, nothing observed, the resume flags false.
    static std::shared_ptr<AudioManager> make();

    AudioManager(const AudioManager&) = delete;
    AudioManager& operator=(const AudioManager&) = delete;

    // The launch step: sets up the session (category, activation, the volume and the interruptions observed) and
    // follows the players' buttons. Once per manager.
    void start();

    // The resume flags.
    bool restartStream() const { return restartStream_.load(); }
    bool resumePodcast() const { return resumePodcast_.load(); }
    bool resumeAudioClip() const { return resumeAudioClip_.load(); }

    // "outputVolume" of the session: the change goes to the usage log (old and new volume).
    void observeValue(const std::string& keyPath, const void* object, const platform::Dictionary* change) override;
    // The session's interruption report: type 1 began, 0 ended.
    void audioSessionInterrupted(const notes::AudioSessionInterruption& interruption,
                                 const platform::PostedNotification& notification);
    // Play, pause and toggle from the desktop's media keys and panels; other events are ignored.
    void remoteControlReceivedWithEvent(const platform::Event& event);
    // Every player silenced and released (a listening to the radio closed with its stop's records, an episode's
    // place saved), the now-playing views cleared (termination).
    void resetMediaState();
    // Forgets the on-air elements when nothing plays (return to the foreground).
    void resetElementState();
    // Back in the foreground: the element on air published again while the live stream plays, else
    // "showOnairOverlay" posted at once; then resetElementState().
    void returnToForeground();
    // The live stream, the podcast or a news clip plays (tested in that order).
    bool isAnythingPlaying() const;
    // Tells the now-playing centre whether the held player plays, is paused or is stopped, and whether the
    // panels' Play can act on it, as it is now.
    void updatePlaybackState();
    // updatePlaybackState(), then, while an episode or a clip is loaded, the now-playing information written
    // again with that item's time, length and rate as they are now.
    void updatePanels();
    // `item` is the loaded episode's or clip's media item: the one whose time the now-playing information shows.
    bool showsTimeOf(const void* item) const;

private:
    AudioManager() = default;
    void setUpSession();
    // The resume flags cleared: nothing taken is to be given back.
    void forgetTaken();

    std::atomic<bool> started_{false};
    std::atomic<bool> restartStream_{false};
    std::atomic<bool> resumePodcast_{false};
    std::atomic<bool> resumeAudioClip_{false};
    // The coordinator's count of starts when an interruption last took a player; missing while nothing is taken.
    std::optional<std::uint64_t> startsWhenTaken_;
};

}  // namespace vemora
