/*
 * Provides the pieces the player threads share: a locked packet queue that carries packets and
 * flush markers to the decoders, the allocation and counted release of the per-playback state, and
 * a small ring of host events in which repeats of one kind merge. A queue does nothing until Init
 * has created its lock; Abort wakes a waiting reader and makes later Put and Get fail, and End
 * frees what is left. The event thread drains the ring and hands each item to the player until it
 * is told to end.
 */
#include "playback/player_state.h"

#include "playback/custom_player.h"

#include <cstring>
#include <new>

namespace player_detail {

double Now() { return static_cast<double>(AV.av_gettime_relative()) / 1000000.0; }

// ---------------------------------------------------------------------------
// TPacketQueue

void TPacketQueue::Init(const AVPacket *AFlushPacket) {
  // Only the first Init creates the lock; a later Init keeps the lock and the nodes and only
  // clears the abort, so a component opened again reuses its queue.
  if (!Fmutex) {
    Fmutex = AV.SDL_CreateMutex();
    Fcond = AV.SDL_CreateCond();
  }
  FFlushPacket = AFlushPacket;
  Fabort_request = false;
}

void TPacketQueue::End() {
  Flush();
  if (Fmutex)
    AV.SDL_DestroyMutex(Fmutex);
  if (Fcond)
    AV.SDL_DestroyCond(Fcond);
  Fmutex = nullptr;
  Fcond = nullptr;
}

int TPacketQueue::Put(AVPacket *APacket) {
  if (!Fmutex)
    return -1;
  // The flush marker is known by its data pointer and stores no packet; an empty packet (no data,
  // no size) also stores none, so Get hands it back as a blank packet.
  const bool flush = FFlushPacket && APacket->data == FFlushPacket->data;
  auto *node = new TNode{nullptr, flush, nullptr};
  int bytes = 0;
  if (!flush && (APacket->data || APacket->size)) {
    node->Packet = AV.av_packet_alloc();
    if (!node->Packet || AV.av_packet_ref(node->Packet, APacket) < 0) {
      AV.av_packet_free(&node->Packet);
      delete node;
      return -1;
    }
    bytes = node->Packet->size;
  }
  AV.SDL_LockMutex(Fmutex);
  if (Fabort_request) {
    AV.SDL_UnlockMutex(Fmutex);
    AV.av_packet_free(&node->Packet);
    delete node;
    return -1;
  }
  if (last_pkt)
    last_pkt->Next = node;
  else
    first_pkt = node;
  last_pkt = node;
  ++Fnb_packets;
  // Every node counts its overhead, so flush and empty nodes also weigh on the read thread's
  // limits: a 1000-byte packet adds 1000 plus kPacketNodeOverhead.
  Fsize += bytes + kPacketNodeOverhead;
  AV.SDL_CondSignal(Fcond);
  AV.SDL_UnlockMutex(Fmutex);
  return 0;
}

// Returns 1 with a packet, 0 when the queue is empty and ABlock is false, and -1 after Abort or
// before Init.
int TPacketQueue::Get(AVPacket *APacket, bool ABlock) {
  if (!Fmutex)
    return -1;
  int ret;
  AV.SDL_LockMutex(Fmutex);
  for (;;) {
    if (Fabort_request) {
      ret = -1;
      break;
    }
    if (TNode *node = first_pkt) {
      first_pkt = node->Next;
      if (!first_pkt)
        last_pkt = nullptr;
      --Fnb_packets;
      // Whatever the caller's packet still holds is released before it is overwritten.
      AV.av_packet_unref(APacket);
      if (node->Packet) {
        Fsize -= node->Packet->size + kPacketNodeOverhead;
        AV.av_packet_move_ref(APacket, node->Packet);
        AV.av_packet_free(&node->Packet);
      } else {
        Fsize -= kPacketNodeOverhead;
        if (node->Flush) {
          APacket->data = FFlushPacket->data;
          APacket->size = FFlushPacket->size;
        }
      }
      delete node;
      ret = 1;
      break;
    }
    if (!ABlock) {
      ret = 0;
      break;
    }
    AV.SDL_CondWait(Fcond, Fmutex);
  }
  AV.SDL_UnlockMutex(Fmutex);
  return ret;
}

void TPacketQueue::Flush() {
  if (!Fmutex)
    return;
  AV.SDL_LockMutex(Fmutex);
  // Flush leaves the abort state as it is, so an aborted queue stays aborted.
  for (TNode *node = first_pkt; node;) {
    TNode *next = node->Next;
    AV.av_packet_free(&node->Packet);
    delete node;
    node = next;
  }
  first_pkt = last_pkt = nullptr;
  Fnb_packets = 0;
  Fsize = 0;
  AV.SDL_UnlockMutex(Fmutex);
}

void TPacketQueue::Abort() {
  if (!Fmutex)
    return;
  AV.SDL_LockMutex(Fmutex);
  Fabort_request = true;
  AV.SDL_CondSignal(Fcond);
  AV.SDL_UnlockMutex(Fmutex);
}

// ---------------------------------------------------------------------------
// TVideoState

TVideoState *AllocVideoState() {
  auto *is = new (std::nothrow) TVideoState;
  if (!is)
    return nullptr;
  try {
    is->audio_buf1.resize(kAudioBufSize);
    is->audio_buf2.resize(kAudioBufSize);
    is->sample_array.assign(kSampleArraySize, 0);
    is->audio_silence.assign(1024, 0);
  } catch (const std::bad_alloc &) {
    delete is;
    return nullptr;
  }
  return is;
}

void FreeVideoState(TVideoState *is) {
  is->audioq.End();
  is->videoq.End();
  is->subtitleq.End();
  for (auto &sp : is->subpq)
    if (sp.sub.rects || sp.sub.num_rects)
      AV.avsubtitle_free(&sp.sub);
  if (is->pictq_mutex)
    AV.SDL_DestroyMutex(is->pictq_mutex);
  if (is->pictq_cond)
    AV.SDL_DestroyCond(is->pictq_cond);
  if (is->subpq_mutex)
    AV.SDL_DestroyMutex(is->subpq_mutex);
  if (is->subpq_cond)
    AV.SDL_DestroyCond(is->subpq_cond);
  if (is->rdft)
    AV.av_rdft_end(is->rdft);
  AV.av_channel_layout_uninit(&is->audio_src_layout);
  delete is;
}

void ReleaseVideoState(TVideoState *is) {
  // fetch_sub returns the old count, so only the holder that takes it from 1 to 0 frees the state.
  if (is->Holders.fetch_sub(1) == 1)
    FreeVideoState(is);
}

// ---------------------------------------------------------------------------
// TPlayEvent

void TPlayEvent::Put(TPlayEventKind AKind, int64_t AValue, uint32_t ASerial) {
  {
    std::lock_guard<std::mutex> g(Lock);
    const int last = (Tailer + kSlots - 1) % kSlots;
    // A new event of the same kind as the last queued one overwrites it: ten position updates in a
    // row leave only the newest value.
    if (Header == Tailer || Events[last].Kind != AKind) {
      Tailer = (Tailer + 1) % kSlots;
      // One slot always stays empty, since Header equal to Tailer means empty, so the ring holds
      // kSlots minus one events.
      if (Tailer == Header) // full: the oldest event gives way
        Header = (Header + 1) % kSlots;
    }
    Events[(Tailer + kSlots - 1) % kSlots] = {AKind, AValue, ASerial};
  }
  Event.SetEvent();
}

bool TPlayEvent::LastIs(TPlayEventKind AKind) {
  std::lock_guard<std::mutex> g(Lock);
  return Header != Tailer && Events[(Tailer + kSlots - 1) % kSlots].Kind == AKind;
}

bool TPlayEvent::Get(TPlayEventItem &AItem) {
  std::lock_guard<std::mutex> g(Lock);
  if (Header == Tailer)
    return false;
  AItem = Events[Header];
  Header = (Header + 1) % kSlots;
  // The event is reset once the ring is drained, so the waiting thread sleeps until the next Put.
  if (Header == Tailer)
    Event.ResetEvent();
  return true;
}

} // namespace player_detail

using namespace player_detail;

// ---------------------------------------------------------------------------
// Threads of the component

void TEventThread::Execute() {
  while (!Terminated()) {
    TPlayEventItem item;
    while (FQueue->Get(item)) {
      bool end = false;
      FPlayer->DeliverEvent(item, end);
      if (end)
        return;
    }
    // The bounded wait lets Terminated be checked at least every 100 ms even when no event comes.
    FQueue->Event.WaitFor(100);
  }
}

void TPlayThread::Execute() { FPlayer->RunEventLoop(); }
