// The names of every entry point the system calls, one X-macro list per
// library. Kept apart from the libraries' headers so that code which only
// needs the names (test libraries standing in for a real one) can use them.
#pragma once

// X(name): a function exported under its own name.
#define ZV_AVCODEC_ENTRIES(X)                                                                                          \
  X(avcodec_version) X(avcodec_configuration) X(avcodec_get_class) X(av_codec_iterate) X(av_codec_is_encoder)          \
  X(av_codec_is_decoder) X(avcodec_find_decoder) X(avcodec_find_decoder_by_name) X(avcodec_find_encoder)               \
  X(avcodec_find_encoder_by_name) X(avcodec_get_name) X(avcodec_get_type) X(avcodec_descriptor_get)                     \
  X(avcodec_descriptor_get_by_name) X(avcodec_alloc_context3) X(avcodec_free_context) X(avcodec_open2)                  \
  X(avcodec_close) X(avcodec_string) X(avcodec_flush_buffers) X(avcodec_parameters_alloc)                               \
  X(avcodec_parameters_free) X(avcodec_parameters_copy) X(avcodec_parameters_to_context)                                \
  X(avcodec_parameters_from_context) X(avcodec_send_packet) X(avcodec_receive_frame) X(avcodec_send_frame)              \
  X(avcodec_receive_packet) X(avcodec_decode_subtitle2) X(avcodec_encode_subtitle) X(avsubtitle_free)                   \
  X(avcodec_align_dimensions2) X(avcodec_find_best_pix_fmt_of_list) X(avcodec_pix_fmt_to_codec_tag)                     \
  X(avcodec_default_get_buffer2) X(av_get_profile_name) X(av_get_audio_frame_duration) X(av_get_bits_per_sample)        \
  X(av_get_exact_bits_per_sample) X(av_get_pcm_codec) X(av_packet_alloc) X(av_packet_free) X(av_packet_ref)             \
  X(av_packet_unref) X(av_packet_move_ref) X(av_packet_clone) X(av_packet_copy_props) X(av_packet_rescale_ts)           \
  X(av_packet_make_writable) X(av_new_packet) X(av_grow_packet) X(av_shrink_packet) X(av_packet_new_side_data)          \
  X(av_packet_get_side_data) X(av_bsf_get_by_name) X(av_bsf_alloc) X(av_bsf_init) X(av_bsf_send_packet)                 \
  X(av_bsf_receive_packet) X(av_bsf_flush) X(av_bsf_free) X(av_bsf_iterate) X(av_bsf_get_class) X(av_parser_init)      \
  X(av_parser_parse2) X(av_parser_close) X(av_rdft_init) X(av_rdft_calc) X(av_rdft_end)

#define ZV_AVDEVICE_ENTRIES(X) X(avdevice_version) X(avdevice_register_all)

#define ZV_AVFILTER_ENTRIES(X)                                                                                         \
  X(avfilter_version) X(avfilter_get_by_name) X(av_filter_iterate) X(avfilter_get_class) X(avfilter_graph_alloc)       \
  X(avfilter_graph_free) X(avfilter_graph_create_filter) X(avfilter_graph_alloc_filter) X(avfilter_init_str)            \
  X(avfilter_init_dict) X(avfilter_link) X(avfilter_graph_parse_ptr) X(avfilter_graph_config)                           \
  X(avfilter_graph_send_command) X(avfilter_inout_alloc) X(avfilter_inout_free) X(av_buffersrc_add_frame_flags)         \
  X(av_buffersrc_write_frame) X(av_buffersrc_close) X(av_buffersrc_parameters_alloc) X(av_buffersrc_parameters_set)     \
  X(av_buffersrc_get_nb_failed_requests) X(av_buffersink_get_frame) X(av_buffersink_get_frame_flags)                    \
  X(av_buffersink_get_samples) X(av_buffersink_set_frame_size) X(av_buffersink_get_type) X(av_buffersink_get_w)         \
  X(av_buffersink_get_h) X(av_buffersink_get_format) X(av_buffersink_get_time_base) X(av_buffersink_get_frame_rate)     \
  X(av_buffersink_get_sample_aspect_ratio) X(av_buffersink_get_sample_rate)

#define ZV_AVFORMAT_ENTRIES(X)                                                                                         \
  X(avformat_version) X(avformat_get_class) X(av_demuxer_iterate) X(av_muxer_iterate) X(avformat_alloc_context)        \
  X(avformat_free_context) X(avformat_alloc_output_context2) X(avformat_open_input) X(avformat_close_input)             \
  X(avformat_find_stream_info) X(avformat_new_stream) X(avformat_query_codec) X(avformat_init_output)                   \
  X(avformat_write_header) X(av_write_trailer) X(av_write_frame) X(av_interleaved_write_frame) X(av_read_frame)         \
  X(av_read_play) X(av_read_pause) X(av_seek_frame) X(avformat_seek_file) X(avformat_flush) X(av_find_input_format)     \
  X(av_probe_input_format) X(av_guess_format) X(av_guess_codec) X(av_guess_frame_rate)                                  \
  X(av_guess_sample_aspect_ratio) X(av_find_best_stream) X(av_find_program_from_stream) X(av_new_program)               \
  X(av_program_add_stream_index) X(av_dump_format) X(av_codec_get_id) X(av_codec_get_tag) X(av_codec_get_tag2)          \
  X(av_filename_number_test) X(av_sdp_create) X(av_pkt_dump_log2) X(av_hex_dump_log) X(av_stream_get_parser)            \
  X(avformat_match_stream_specifier) X(avio_alloc_context) X(avio_context_free) X(avio_open) X(avio_open2)              \
  X(avio_close) X(avio_closep) X(avio_size) X(avio_seek) X(avio_skip) X(avio_read) X(avio_write) X(avio_flush)          \
  X(avio_feof) X(avio_find_protocol_name) X(avio_enum_protocols) X(avio_check)                                        \
  X(av_stream_new_side_data)

#define ZV_AVUTIL_ENTRIES(X)                                                                                           \
  X(avutil_version) X(av_version_info) X(av_log) X(av_vlog) X(av_log_set_callback) X(av_log_default_callback)          \
  X(av_log_set_level) X(av_log_get_level) X(av_log_set_flags) X(av_log_format_line2) X(av_default_item_name)            \
  X(av_malloc) X(av_mallocz) X(av_calloc) X(av_realloc) X(av_free) X(av_freep) X(av_strdup) X(av_strlcpy)               \
  X(av_strlcat) X(av_strstart) X(av_stristart) X(av_strcasecmp) X(av_strerror) X(av_dynarray_add_nofree)               \
  X(av_gcd) X(av_reduce) X(av_rescale) X(av_rescale_rnd) X(av_rescale_q) X(av_rescale_q_rnd) X(av_rescale_delta)       \
  X(av_compare_ts) X(av_compare_mod) X(av_mul_q) X(av_div_q) X(av_add_q) X(av_sub_q) X(av_d2q) X(av_nearer_q)            \
  X(av_find_nearest_q_idx) X(av_get_time_base_q) X(av_gettime) X(av_gettime_relative) X(av_usleep)                      \
  X(av_parse_video_rate) X(av_parse_video_size) X(av_parse_time) X(av_parse_ratio) X(av_get_pix_fmt)                    \
  X(av_get_pix_fmt_name) X(av_get_pix_fmt_string) X(av_pix_fmt_desc_get) X(av_pix_fmt_desc_next)                        \
  X(av_pix_fmt_desc_get_id) X(av_get_bits_per_pixel) X(av_pix_fmt_count_planes) X(av_get_sample_fmt)                    \
  X(av_get_sample_fmt_name) X(av_get_sample_fmt_string) X(av_get_bytes_per_sample) X(av_sample_fmt_is_planar)           \
  X(av_get_packed_sample_fmt) X(av_get_planar_sample_fmt) X(av_samples_get_buffer_size) X(av_samples_alloc)             \
  X(av_samples_alloc_array_and_samples)                                                                                \
  X(av_samples_fill_arrays) X(av_samples_copy) X(av_samples_set_silence) X(av_get_media_type_string)                    \
  X(av_get_picture_type_char) X(av_channel_layout_default) X(av_channel_layout_from_mask)                               \
  X(av_channel_layout_from_string) X(av_channel_layout_uninit) X(av_channel_layout_copy)                                \
  X(av_channel_layout_compare) X(av_channel_layout_describe) X(av_channel_layout_check) X(av_opt_find)                   \
  X(av_opt_find2) X(av_opt_next) X(av_opt_set) X(av_opt_set_int) X(av_opt_set_double) X(av_opt_set_q) X(av_opt_set_bin) \
  X(av_opt_set_image_size) X(av_opt_set_pixel_fmt) X(av_opt_set_sample_fmt) X(av_opt_set_chlayout) X(av_opt_set_dict)  \
  X(av_opt_set_dict2) X(av_opt_set_defaults) X(av_opt_get) X(av_opt_get_int) X(av_opt_get_double) X(av_opt_get_q)       \
  X(av_opt_child_class_iterate) X(av_opt_child_next) X(av_opt_free) X(av_opt_copy) X(av_dict_get) X(av_dict_set)       \
  X(av_dict_set_int) X(av_dict_copy) X(av_dict_count) X(av_dict_free) X(av_frame_alloc) X(av_frame_free)                \
  X(av_frame_ref) X(av_frame_unref) X(av_frame_move_ref) X(av_frame_clone) X(av_frame_get_buffer)                       \
  X(av_frame_make_writable) X(av_frame_copy) X(av_frame_copy_props) X(av_buffer_ref) X(av_buffer_unref)                \
  X(av_image_alloc) X(av_image_fill_arrays) X(av_image_fill_linesizes) X(av_image_copy) X(av_image_copy_plane)          \
  X(av_image_get_buffer_size) X(av_image_copy_to_buffer) X(av_image_check_size) X(av_fifo_alloc2) X(av_fifo_freep2)    \
  X(av_fifo_write) X(av_fifo_read) X(av_fifo_peek) X(av_fifo_drain2) X(av_fifo_can_read) X(av_fifo_can_write)          \
  X(av_fifo_grow2) X(av_fifo_reset2) X(av_audio_fifo_alloc) X(av_audio_fifo_free) X(av_audio_fifo_write)               \
  X(av_audio_fifo_read) X(av_audio_fifo_size) X(av_audio_fifo_drain) X(av_cpu_count) X(av_int_list_length_for_size)

#define ZV_SWSCALE_ENTRIES(X)                                                                                          \
  X(swscale_version) X(sws_get_class) X(sws_alloc_context) X(sws_init_context) X(sws_getContext)                       \
  X(sws_getCachedContext) X(sws_freeContext) X(sws_scale) X(sws_scale_frame) X(sws_isSupportedInput)                    \
  X(sws_isSupportedOutput)

#define ZV_SWRESAMPLE_ENTRIES(X)                                                                                       \
  X(swresample_version) X(swr_get_class) X(swr_alloc) X(swr_alloc_set_opts2) X(swr_init) X(swr_is_initialized)         \
  X(swr_free) X(swr_close) X(swr_convert) X(swr_convert_frame) X(swr_config_frame) X(swr_set_compensation)              \
  X(swr_get_delay) X(swr_get_out_samples) X(swr_next_pts) X(swr_drop_output) X(swr_inject_silence)

// The C library's routines used for the engine's own files and for parsing
// and formatting numbers and log lines.
#define ZV_MYUTIL_ENTRIES(X)                                                                                           \
  X(fclose) X(fopen) X(fprintf) X(fread) X(fseek) X(ftell) X(fwrite) X(snprintf) X(strtod) X(strtok_r) X(strtol)       \
  X(vsnprintf)

#define ZV_SDL_ENTRIES(X)                                                                                              \
  X(SDL_Init) X(SDL_InitSubSystem) X(SDL_QuitSubSystem) X(SDL_WasInit) X(SDL_Quit) X(SDL_setenv) X(SDL_SetHint)        \
  X(SDL_GetError) X(SDL_ClearError) X(SDL_AddTimer) X(SDL_RemoveTimer) X(SDL_Delay) X(SDL_GetTicks)                    \
  X(SDL_OpenAudioDevice) X(SDL_PauseAudioDevice) X(SDL_CloseAudioDevice) X(SDL_LockAudioDevice)                         \
  X(SDL_UnlockAudioDevice) X(SDL_MixAudioFormat) X(SDL_GetCurrentAudioDriver) X(SDL_GetCurrentVideoDriver)              \
  X(SDL_WaitEvent) X(SDL_WaitEventTimeout) X(SDL_PollEvent) X(SDL_PushEvent) X(SDL_PeepEvents) X(SDL_FlushEvent)        \
  X(SDL_EventState) X(SDL_RegisterEvents) X(SDL_CreateWindow) X(SDL_CreateWindowFrom) X(SDL_DestroyWindow)              \
  X(SDL_SetWindowTitle) X(SDL_SetWindowSize) X(SDL_GetWindowSize) X(SDL_SetWindowPosition) X(SDL_ShowWindow)            \
  X(SDL_HideWindow) X(SDL_GetWindowID) X(SDL_GetWindowFlags) X(SDL_CreateRenderer) X(SDL_DestroyRenderer)               \
  X(SDL_GetRendererOutputSize) X(SDL_CreateTexture) X(SDL_DestroyTexture) X(SDL_UpdateYUVTexture) X(SDL_UpdateTexture) \
  X(SDL_LockTexture) X(SDL_UnlockTexture) X(SDL_SetRenderDrawColor) X(SDL_RenderClear) X(SDL_RenderFillRect)           \
  X(SDL_RenderDrawLine) X(SDL_RenderCopy) X(SDL_RenderPresent) X(SDL_RenderSetViewport) X(SDL_CreateMutex)              \
  X(SDL_LockMutex) X(SDL_UnlockMutex) X(SDL_DestroyMutex) X(SDL_CreateCond) X(SDL_DestroyCond) X(SDL_CondSignal)       \
  X(SDL_CondBroadcast) X(SDL_CondWait) X(SDL_CondWaitTimeout) X(SDL_CreateThread) X(SDL_WaitThread)                  \
  X(SDL_DetachThread)                                                                                                  \
  X(SDL_GetDesktopDisplayMode)                                                                                         \
  X(SDL_RenderReadPixels)
