// The call side of LinphonePhone: six lines over the core's calls, and the call events.
#include "shell/Failure.h"
#include "telephony/LinphoneLog.h"
#include "telephony/LinphoneMapping.h"
#include "telephony/LinphonePhone.h"
#include "telephony/ServerProbe.h"

#include <QFile>
#include <QFileInfo>
#include <linphone++/linphone.hh>

namespace telvoro {

using linphone::Call;

namespace {

QString qstr(const std::string& text) {
    return QString::fromStdString(text);
}

bool isRinging(Call::State s) {
    return s == Call::State::IncomingReceived || s == Call::State::IncomingEarlyMedia;
}

bool isOver(Call::State s) {
    return s == Call::State::End || s == Call::State::Error || s == Call::State::Released;
}

QString addressText(const std::shared_ptr<const linphone::Address>& address) {
    return address ? qstr(address->asString()) : QString();
}

} // namespace

int LinphonePhone::lineIndexOf(const linphone::Call* call) const {
    if (!call)
        return -1;
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].call && lines_[i].key == const_cast<linphone::Call*>(call)->cPtr())
            return static_cast<int>(i);
    return -1;
}

int LinphonePhone::lineIndexOf(const std::shared_ptr<linphone::Call>& call) const {
    return lineIndexOf(call.get());
}

int LinphonePhone::freeLineIndex() const {
    for (size_t i = 0; i < lines_.size(); ++i)
        if (!lines_[i].call)
            return static_cast<int>(i);
    return -1;
}

std::shared_ptr<linphone::Call> LinphonePhone::runningCall() const {
    const Line& active = lines_[static_cast<size_t>(activeLine_ - 1)];
    if (active.call && active.call->getState() == Call::State::StreamsRunning)
        return active.call;
    for (const Line& line : lines_)
        if (line.call && line.call->getState() == Call::State::StreamsRunning)
            return line.call;
    return nullptr;
}

QString LinphonePhone::LineStateText(int lineId) const {
    if (lineId < 1 || lineId > LineCount || !lines_[static_cast<size_t>(lineId - 1)].call)
        return QStringLiteral("idle");
    switch (lines_[static_cast<size_t>(lineId - 1)].call->getState()) {
    case Call::State::IncomingReceived:
    case Call::State::IncomingEarlyMedia:
        return QStringLiteral("ringing");
    case Call::State::OutgoingInit:
    case Call::State::OutgoingProgress:
    case Call::State::OutgoingRinging:
    case Call::State::OutgoingEarlyMedia:
        return QStringLiteral("calling");
    case Call::State::StreamsRunning:
        return QStringLiteral("running");
    case Call::State::Paused:
        return QStringLiteral("paused");
    default:
        return QStringLiteral("other");
    }
}

void LinphonePhone::SelectLine(int lineId) {
    if (lineId < 1 || lineId > LineCount)
        throw Failure(QStringLiteral("There is no line %1").arg(lineId));
    activeLine_ = lineId;
    Line& line = activeLineRecord();
    // A call the engine paused for another line runs again; one the user held stays held.
    if (core_ && line.call && line.call->getState() == Call::State::Paused && !line.userHold) {
        if (line.call->resume() != linphone::Status(0))
            qCWarning(lcSip, "Line %d: the call could not be resumed", lineId);
        scheduleIterate();
    }
    emit OnLineSwiched(lineId);
}

void LinphonePhone::DialNumber(const QString& number) {
    requireCore("DialNumber");
    const int index = activeLine_ - 1;
    if (lines_[static_cast<size_t>(index)].call)
        throw Failure(QStringLiteral("Line %1 is busy").arg(activeLine_));
    const QString text = number.trimmed();
    if (text.isEmpty())
        throw Failure(QStringLiteral("There is no number to call"));

    std::shared_ptr<linphone::Address> target;
    if (const auto full = sip::FullSipAddress(text)) {
        target = core_->createAddress(full->toStdString());
    } else {
        const QString host = config_.ServerHost.trimmed();
        if (host.isEmpty())
            throw Failure(QStringLiteral("No SIP server is configured"));
        target = core_->createAddress("sip:" + host.toStdString());
        QString user = text;
        user.remove(u' ');
        // The core escapes whatever the number holds; it cannot change the address.
        if (target && target->setUsername(user.toStdString()) != linphone::Status(0))
            target.reset();
    }
    if (!target)
        throw Failure(QStringLiteral("\"%1\" is not a number or SIP address").arg(text));

    auto params = core_->createCallParams(nullptr);
    params->enableVideo(false);
    const int connectionId = nextConnectionId_;
    const QString recordTemp = storageDir() + QStringLiteral("recording-%1.wav").arg(connectionId);
    params->setRecordFile(recordTemp.toStdString());

    pendingDialLine_ = index; // the core reports the new call before invite returns
    auto call = core_->inviteAddressWithParams(target, params);
    pendingDialLine_ = -1;
    Line& line = lines_[static_cast<size_t>(index)];
    if (!call || isOver(call->getState())) {
        const QString reason =
            call && call->getErrorInfo() ? qstr(call->getErrorInfo()->getPhrase()) : QString();
        if (line.call && (!call || line.key == call->cPtr()))
            line = Line{};
        throw Failure(QStringLiteral("The call to %1 could not be started%2")
                          .arg(text, reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
    }
    if (!line.call) { // no OutgoingInit seen: take the call over here
        line.call = call;
        line.key = call->cPtr();
        line.connectionId = nextConnectionId_++;
    }
    line.recordTemp = recordTemp;
    scheduleIterate();
    passOnCallbackFailure();
}

LinphonePhone::Line& LinphonePhone::ringingActiveLine() {
    Line& line = activeLineRecord();
    if (!line.call || !line.incoming || !isRinging(line.call->getState()))
        throw Failure(QStringLiteral("There is no incoming call on line %1").arg(activeLine_));
    return line;
}

void LinphonePhone::AcceptIncoming() {
    requireCore("AcceptIncoming");
    Line& line = ringingActiveLine();
    auto params = core_->createCallParams(line.call);
    params->enableVideo(false);
    params->setRecordFile(line.recordTemp.toStdString());
    if (line.call->acceptWithParams(params) != linphone::Status(0))
        throw Failure(QStringLiteral("The call on line %1 could not be answered").arg(activeLine_));
    scheduleIterate();
    passOnCallbackFailure();
}

void LinphonePhone::DeclineIncoming() {
    requireCore("DeclineIncoming");
    Line& line = ringingActiveLine();
    line.declined = true;
    if (line.call->decline(linphone::Reason::Declined) != linphone::Status(0)) {
        line.declined = false;
        throw Failure(QStringLiteral("The call on line %1 could not be declined").arg(activeLine_));
    }
    scheduleIterate();
    passOnCallbackFailure();
}

void LinphonePhone::DropConnection(int connectionId) {
    if (connectionId <= 0 || connectionId >= nextConnectionId_)
        throw Failure(QStringLiteral("There is no connection %1").arg(connectionId));
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].call && lines_[i].connectionId == connectionId) {
            endLineCall(lines_[i], static_cast<int>(i) + 1);
            return;
        }
    }
    // That connection has already ended: nothing is left to drop.
}

void LinphonePhone::DropActiveLine() {
    Line& line = activeLineRecord();
    if (!line.call)
        return; // nothing runs on the line: it is already free
    endLineCall(line, activeLine_);
}

void LinphonePhone::endLineCall(Line& line, int lineId) {
    const auto call = line.call;
    const bool ringing = line.incoming && isRinging(call->getState());
    line.endedLocally = true;
    line.declined = ringing;
    const linphone::Status status =
        ringing ? call->decline(linphone::Reason::Declined) : call->terminate();
    scheduleIterate();
    // The core refuses to end a call that is over already: nothing was left to drop.
    if (status != linphone::Status(0) && !isOver(call->getState())) {
        // Still on the line (the core reports the end of a call it ended itself).
        if (lineIndexOf(call) == lineId - 1) {
            line.endedLocally = false;
            line.declined = false;
        }
        throw Failure(QStringLiteral("The call on line %1 could not be ended").arg(lineId));
    }
    passOnCallbackFailure();
}

void LinphonePhone::ToggleHold() {
    Line& line = activeLineRecord();
    if (!line.call)
        throw Failure(QStringLiteral("There is no call to hold on line %1").arg(activeLine_));
    const Call::State state = line.call->getState();
    linphone::Status status = -1;
    if (state == Call::State::StreamsRunning || state == Call::State::PausedByRemote) {
        status = line.call->pause();
        if (status == 0)
            line.userHold = true;
    } else if (state == Call::State::Paused) {
        status = line.call->resume();
        if (status == 0)
            line.userHold = false;
    }
    if (status != 0)
        throw Failure(
            QStringLiteral("The call on line %1 cannot be held or resumed now").arg(activeLine_));
    scheduleIterate();
}

void LinphonePhone::BeginRecording(const QString& wavPath) {
    Line& line = activeLineRecord();
    if (!line.call || isOver(line.call->getState()) || isRinging(line.call->getState()))
        throw Failure(QStringLiteral("There is no call to record on line %1").arg(activeLine_));
    if (wavPath.trimmed().isEmpty())
        throw Failure(QStringLiteral("No file was given for the recording"));
    finishRecording(line);
    // Claim the target now: an existing file is replaced, and a place that cannot be
    // written is reported before anything is recorded.
    QFile target(wavPath);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Failure(QStringLiteral("Cannot write the recording to %1: %2")
                          .arg(wavPath, target.errorString()));
    target.close();
    // The recorder appends to an existing file.
    QFile::remove(line.recordTemp);
    line.recordTarget = wavPath;
    line.call->startRecording();
}

void LinphonePhone::EndRecording() {
    Line& line = activeLineRecord();
    if (line.recordTarget.isEmpty())
        return;
    const QString target = line.recordTarget;
    if (!finishRecording(line) || !QFileInfo::exists(target))
        throw Failure(QStringLiteral("The recording could not be saved to %1").arg(target));
}

bool LinphonePhone::finishRecording(Line& line) {
    if (line.recordTarget.isEmpty())
        return true;
    const QString target = line.recordTarget;
    line.recordTarget.clear();
    if (line.call && !isOver(line.call->getState()))
        line.call->stopRecording();
    // A WAV file no longer than its header holds no sound.
    constexpr qint64 WavHeaderBytes = 44;
    const QFileInfo recorded(line.recordTemp);
    if (!recorded.exists() || recorded.size() <= WavHeaderBytes) {
        qCWarning(lcSip, "The core recorded no sound for %s", qUtf8Printable(target));
        QFile::remove(line.recordTemp);
        // The empty file that claimed the place would pass for a silent recording.
        if (QFileInfo(target).size() == 0)
            QFile::remove(target);
        return false;
    }
    QFile::remove(target);
    if (!QFile::rename(line.recordTemp, target)) {
        // Another file system: copy, then drop the core's file.
        if (!QFile::copy(line.recordTemp, target)) {
            qCWarning(lcSip, "The recording could not be moved to %s", qUtf8Printable(target));
            return false;
        }
        QFile::remove(line.recordTemp);
    }
    return true;
}

void LinphonePhone::SendKeyTone(const QString& key) {
    static const QString keys = QStringLiteral("0123456789*#");
    if (key.size() != 1 || !keys.contains(key.at(0)))
        throw Failure(QStringLiteral("\"%1\" is not a key tone").arg(key));
    const char tone = key.at(0).toLatin1();
    if (!core_)
        return; // no engine yet: the key only goes into the number
    const Line& line = activeLineRecord();
    std::shared_ptr<Call> call;
    if (line.call && line.call->getState() == Call::State::StreamsRunning)
        call = line.call;
    else if (line.call && line.incoming && isRinging(line.call->getState()))
        call = runningCall(); // a second call rings: the keys belong to the one talking
    if (call) {
        if (call->sendDtmf(tone) != linphone::Status(0))
            throw Failure(QStringLiteral("The key tone %1 could not be sent").arg(key));
        return;
    }
    // Without a running call the key is only heard here.
    core_->playDtmf(tone, KeyToneMs);
    toneRelease_.start();
}

void LinphonePhone::releaseToneOutput() {
    // Stopping the ringing closes the engine's tone output; a call's ring or ringback plays
    // there too, so it is left alone while any line has a call.
    if (!core_)
        return;
    for (const Line& line : lines_)
        if (line.call)
            return;
    core_->stopRinging();
}

void LinphonePhone::updateRingback() {
    for (const Line& line : lines_) {
        if (line.call && line.call->getState() == Call::State::OutgoingRinging) {
            ringback_.Start(*core_);
            return;
        }
    }
    ringback_.Stop();
}

void LinphonePhone::SetSpeakerVolume(int level) {
    speakerLevel_ = std::clamp(level, 0, 100);
    if (core_)
        core_->setPlaybackGainDb(sip::VolumeToGainDb(speakerLevel_));
}

void LinphonePhone::SetMicrophoneVolume(int level) {
    microphoneLevel_ = std::clamp(level, 0, 100);
    if (core_)
        core_->setMicGainDb(sip::VolumeToGainDb(microphoneLevel_));
}

void LinphonePhone::SetSpeakerMuted(int muted) {
    speakerMuted_ = muted != 0;
    for (Line& line : lines_)
        if (line.call && !isOver(line.call->getState()))
            line.call->setSpeakerMuted(speakerMuted_);
}

void LinphonePhone::SetMicrophoneMuted(int muted) {
    microphoneMuted_ = muted != 0;
    if (core_)
        core_->enableMic(!microphoneMuted_);
    for (Line& line : lines_)
        if (line.call && !isOver(line.call->getState()))
            line.call->setMicrophoneMuted(microphoneMuted_);
}

void LinphonePhone::pollMeters() {
    auto call = core_ ? runningCall() : nullptr;
    if (!call) {
        bool anyCall = false;
        for (const Line& line : lines_)
            anyCall = anyCall || line.call != nullptr;
        if (!anyCall)
            meterTimer_.stop();
        if (metersShowing_) { // the meters drop when the call stops
            metersShowing_ = false;
            emit OnVolumeUpdated(1, 0);
            emit OnVolumeUpdated(0, 0);
        }
        return;
    }
    // Only read while the call runs: the meters of an ended call are gone.
    const int mic = microphoneMuted_ ? 0 : sip::MeterLevel(call->getRecordVolume());
    const int speaker = speakerMuted_ ? 0 : sip::MeterLevel(call->getPlayVolume());
    metersShowing_ = true;
    emit OnVolumeUpdated(1, mic);
    emit OnVolumeUpdated(0, speaker);
}

void LinphonePhone::dtmfReceived(const std::shared_ptr<linphone::Call>& call, int dtmf) {
    const int index = lineIndexOf(call);
    if (index < 0)
        return;
    emit OnToneReceived(QString(QChar(dtmf)), lines_[static_cast<size_t>(index)].connectionId,
                        index + 1);
}

void LinphonePhone::callStateChanged(const std::shared_ptr<linphone::Call>& call, int rawState,
                                     const std::string& message) {
    const auto state = static_cast<Call::State>(rawState);
    int index = lineIndexOf(call);
    qCDebug(lcSip, "call state %d on line %d: %s", rawState, index + 1, message.c_str());
    scheduleIterate();

    if (index < 0) {
        if (state == Call::State::OutgoingInit && pendingDialLine_ >= 0) {
            index = pendingDialLine_;
        } else if (state == Call::State::IncomingReceived) {
            if (!comesThroughProvider(call)) {
                // Never shown, answered or kept: the user cannot tell such a call from one
                // through the provider, and it may come from anyone who reaches our port.
                const auto remote = call->getRemoteParams();
                qCWarning(lcSip,
                          "Refused a call from %s that did not come through the SIP server "
                          "(via %s)",
                          qUtf8Printable(addressText(call->getRemoteAddress())),
                          remote ? remote->getCustomHeader("Via").c_str() : "?");
                call->decline(linphone::Reason::Forbidden);
                return;
            }
            if (call->getReplacedCall()) {
                // It would take the place of a running call without the user: a transfer
                // set up by the peer, which the program does not offer.
                qCWarning(lcSip, "Refused a call from %s that was to replace a running call",
                          qUtf8Printable(addressText(call->getRemoteAddress())));
                call->decline(linphone::Reason::Declined);
                return;
            }
            index = freeLineIndex();
            if (index < 0) { // all six lines busy
                call->decline(linphone::Reason::Busy);
                return;
            }
        } else {
            endForeignCall(call, rawState);
            return;
        }
        Line& line = lines_[static_cast<size_t>(index)];
        line = Line{};
        line.call = call;
        line.key = call->cPtr();
        line.connectionId = nextConnectionId_++;
        line.incoming = state == Call::State::IncomingReceived;
        line.recordTemp = storageDir() + QStringLiteral("recording-%1.wav").arg(line.connectionId);
        if (line.incoming)
            emit OnIncomingCall(addressText(call->getRemoteAddress()), index + 1);
        return;
    }

    Line& line = lines_[static_cast<size_t>(index)];
    const int lineId = index + 1;
    updateRingback();
    switch (state) {
    case Call::State::OutgoingRinging:
        emit OnRemoteAlerting(line.connectionId, 180, QStringLiteral("Ringing"));
        break;
    case Call::State::OutgoingEarlyMedia:
        emit OnRemoteAlerting(line.connectionId, 183, QStringLiteral("Session Progress"));
        break;
    case Call::State::Connected: {
        if (line.connected)
            break;
        line.connected = true;
        auto log = call->getCallLog();
        emit OnEstablishedConnection(addressText(log->getFromAddress()),
                                     addressText(log->getToAddress()), line.connectionId, lineId);
        // What the answer or offer of the other side agreed to; the call's own current
        // parameters tell only once the streams run.
        const auto remote = call->getRemoteParams();
        const bool srtp = remote && remote->getMediaEncryption() == linphone::MediaEncryption::SRTP;
        emit OnEstablishedCall(sip::EstablishedCallText(srtp, config_.Security.tls), lineId);
        break;
    }
    case Call::State::StreamsRunning:
        call->setMicrophoneMuted(microphoneMuted_);
        call->setSpeakerMuted(speakerMuted_);
        break;
    case Call::State::Referred:
        // The program has no transfer. The core has already accepted the request and now
        // pauses this call and places the call to the target by itself; that call is ended
        // at once (endForeignCall), and this one runs on. liblinphone 5.1 has no setting
        // against it, and a core that may not add a call then (its call limit reached)
        // crashes in its own transfer code, so its INVITE does leave.
        qCWarning(lcSip, "Line %d: the remote party asked for a transfer; refused", lineId);
        line.transferRefused = !line.userHold && call->getState() != Call::State::Paused;
        break;
    case Call::State::Paused:
        if (line.transferRefused) {
            line.transferRefused = false;
            // Only the active line runs; another one resumes when it is selected.
            if (lineId == activeLine_ && !line.userHold && call->resume() != linphone::Status(0))
                qCWarning(lcSip, "Line %d: the call could not be resumed", lineId);
        }
        break;
    case Call::State::End:
    case Call::State::Error:
    case Call::State::Released:
        callEnded(index, call);
        break;
    default:
        break;
    }
}

void LinphonePhone::endForeignCall(const std::shared_ptr<linphone::Call>& call, int rawState) {
    const auto state = static_cast<Call::State>(rawState);
    if (isOver(state))
        return; // a call that ended before it got a line, or one we gave up
    // Neither dialled nor received here: the core places such a call by itself when a peer
    // asks for a transfer. It would run with no line the user can see or hang up (and at
    // the cost of whoever pays for it), so it ends at once.
    if (state == Call::State::OutgoingInit) {
        // The core is still inside its own invite and goes on with this call when we return:
        // ended now, it would crash there. Its next report (the request just handed to the
        // transport, before any answer or authentication can be read) or the end of this
        // iterate is the first safe moment.
        foreignCallPending_ = true;
        return;
    }
    qCWarning(lcSip, "Ending a call to %s that the program did not place",
              qUtf8Printable(addressText(call->getRemoteAddress())));
    call->terminate();
}

void LinphonePhone::endForeignCalls() {
    foreignCallPending_ = false;
    for (const auto& call : core_->getCalls())
        if (lineIndexOf(call) < 0 && !isOver(call->getState()))
            endForeignCall(call, static_cast<int>(Call::State::OutgoingProgress));
}

void LinphonePhone::callEnded(int index, const std::shared_ptr<linphone::Call>& call) {
    Line& line = lines_[static_cast<size_t>(index)];
    int code = 0;
    QString phrase;
    if (auto info = call->getErrorInfo()) {
        code = info->getProtocolCode();
        phrase = qstr(info->getPhrase());
    }
    sip::EndCause cause = sip::EndCause::Failure;
    const Call::Status logStatus = call->getCallLog()->getStatus();
    if (line.declined)
        cause = sip::EndCause::LocalDecline;
    else if (line.incoming && !line.connected && logStatus == Call::Status::AcceptedElsewhere)
        cause = sip::EndCause::AnsweredElsewhere;
    else if (line.incoming && !line.connected && logStatus == Call::Status::DeclinedElsewhere)
        cause = sip::EndCause::DeclinedElsewhere;
    else if (line.endedLocally)
        cause = sip::EndCause::LocalHangUp;
    else if (line.connected && code < 300)
        cause = sip::EndCause::RemoteHangUp;
    else if (line.incoming && code < 300)
        cause = sip::EndCause::RemoteCancel;
    // The status tells the missed-call notice apart: 603 declined, 200 answered elsewhere.
    if (cause == sip::EndCause::LocalDecline || cause == sip::EndCause::DeclinedElsewhere)
        code = 603;
    else if (cause == sip::EndCause::AnsweredElsewhere)
        code = 200;
    else if (cause != sip::EndCause::Failure && code < 300)
        code = line.connected ? 200 : 0;

    finishRecording(line);
    const int connectionId = line.connectionId;
    const bool announced = line.connected;
    QFile::remove(line.recordTemp);
    line = Line{}; // free before the events, so their handlers see the line idle
    const int lineId = index + 1;
    if (announced)
        emit OnClearedConnection(connectionId, lineId);
    emit OnClearedCall(sip::ClearedCallText(cause, code, phrase), code, lineId);
    // Nothing answered the call's requests: the server may be gone, and our registration
    // with it. Asked now rather than at the next check; an answer changes nothing.
    if (endedUnanswered(call))
        serverProbe_->AskNow();
}

} // namespace telvoro
