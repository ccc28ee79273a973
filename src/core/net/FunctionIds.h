/*
 * Names, as fixed strings, the host functions the console calls and the gateway selectors that go
 * with them. Callers wrap one in QLatin1String and hand it, with its arguments, to
 * ApiService::invokeFunctions, as the settings calls do with GetSp, GetSps, SetSp and
 * DeviceGateway. Each constant is an inline constexpr array, so it has a single definition however
 * many files include this header, and no caller builds a function name from pieces.
 */
#pragma once

// Every FunctionId the console sends to the monitoring host, spelled exactly
// as the host spells them.
namespace FunctionIds {
// Several keys in one call, each with its default; the id below takes a single key.
inline constexpr char GetSps[] = "get_sps";
inline constexpr char GetSp[] = "get_sp";
inline constexpr char SetSp[] = "set_sp";
// Upper case, unlike its neighbours. Each id is sent exactly as written here, so the mixed
// spellings must not be normalised.
inline constexpr char WriteProperty[] = "WRITE_PROPERTY";
inline constexpr char GetAllDeviceDetailCustom[] = "getAllDeviceDetailCustom";
inline constexpr char ReadSubdeviceHistoricalData[] = "read_subdevice_historical_data";
inline constexpr char ReadSubdeviceHistoricalAlarmData[] = "read_subdevice_historical_alarm_data";
inline constexpr char ReadHistoricalAlarmData[] = "read_historical_alarm_data";
inline constexpr char ReadDailyHourlyAverage[] = "read_daily_hourly_average";
inline constexpr char ReadMonthlyDailyAverage[] = "read_monthly_daily_average";
inline constexpr char SetDefenseCommandToHost[] = "setDefenseCommandToHost";
inline constexpr char GetAlarmDefenseStatus[] = "getAlarmDefenseStatus";
inline constexpr char GetAlarmDefenseExpireTime[] = "getAlarmDefenseExpireTime";
inline constexpr char GetUpsConfig[] = "getUpsConfig";
inline constexpr char GetUpsAlarmConfig[] = "getUpsAlarmConfig";
inline constexpr char ChangeDeviceNameInGreendaoLan[] = "changeDeviceNameInGreendaoLan";
inline constexpr char BatchTempHumiLimitModification[] = "batch_temperature_and_humidity_upper_and_lower_limit_modification";
inline constexpr char ChangeInfraredIntrusionSettings[] = "changeInfraredIntrusionSettings";
inline constexpr char CloseVoiceAlarm[] = "close_voice_alarm";
inline constexpr char Analyze2dUploadedFiles[] = "analyze_2d_uploaded_files";
inline constexpr char Add3dComponentConfiguration[] = "add_3D_component_configuration";
inline constexpr char Save3dComponentConfiguration[] = "save_3D_component_configuration";
inline constexpr char Delete3dComponentConfiguration[] = "delete_3D_component_configuration";
inline constexpr char ExportVisualizationConfigurationFile[] = "export_visualization_configuration_file";
inline constexpr char SetDashboardLayoutConfig[] = "set_dashboard_layout_config";
inline constexpr char NotifyDashboardLayoutItem[] = "notify_dashboard_layout_item";
inline constexpr char Upload3dCompressedFile[] = "upload_3d_compressed_file";
inline constexpr char ReplaceComponentImages[] = "replace_component_images";
} // namespace FunctionIds

// Gateway selectors understood by the cloud channel; ignored on the LAN.
namespace GatewaySelectors {
inline constexpr char None[] = "";
inline constexpr char Gateway[] = "gateway";
// The selector passed by every get_sp, get_sps and set_sp call.
inline constexpr char DeviceGateway[] = "deviceGateway";
} // namespace GatewaySelectors
