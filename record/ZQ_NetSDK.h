/*
 * ZQ_NetSDK.h: the device network SDK's public interface.
 *
 * The record a device is reported in, the configuration block of command 533, and the nine
 * operations with the discovery callback. Everything here has C linkage and a fixed binary
 * layout (little-endian integers, zero-terminated byte strings within fixed widths), because
 * the same bytes travel on the wire and are stored by the tool as they are.
 */
#ifndef ZQ_NETSDK_H
#define ZQ_NETSDK_H

#include <stddef.h>
#include <stdint.h>

#if defined(ZQ_NETSDK_BUILDING)
#define ZQ_NETSDK_API __attribute__((visibility("default")))
#else
#define ZQ_NETSDK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The settings of one network interface: 100 bytes. */
typedef struct NetInterface {
    char IP[16];    /* dotted decimal text */
    char Mask[16];  /* dotted decimal text */
    char GW[16];    /* dotted decimal text */
    char DNS1[16];  /* dotted decimal text */
    char DNS2[16];  /* dotted decimal text */
    uint8_t MAC[6]; /* raw octets, first octet first */
    uint8_t reserved[14];
} NetInterface;

/* One device as the SDK reports it and as the tool stores and sends it back: 468 bytes. */
typedef struct DiscoveredDevice {
    NetInterface Eth0; /* wired interface: shown, logged in to, and changed by a modify */
    NetInterface Wifi;
    NetInterface G3;
    struct {
        uint16_t Private; /* the device's control port */
        uint16_t Http;
        uint16_t Rtsp;
    } Port;
    uint8_t reserved1[2];
    char SN[48];
    struct {
        char U[32]; /* user name */
        char P[16]; /* password */
    } User;
    char Model[32];     /* its first three characters are the device type */
    uint32_t Version;   /* bits 31..16 major, 15..0 minor */
    uint32_t BuildDate; /* bits 31..16 year, 15..8 month, 7..0 day */
    uint8_t reserved2[24];
} DiscoveredDevice;

/* Configuration command 533 answers ten named parameters. */
#define ZQ_NET_DVR_GET_PARAMETERS 533
#define ZQ_CONFIG_ENTRY_COUNT 10

typedef struct ZQ_ConfigEntry {
    char Name[48];   /* zero-terminated */
    char Value[256]; /* text */
} ZQ_ConfigEntry;

typedef struct ZQ_ConfigBlock {
    ZQ_ConfigEntry Entry[ZQ_CONFIG_ENTRY_COUNT];
} ZQ_ConfigBlock;

/* The block a login may fill for its caller; the tool never reads it. */
#define ZQ_LOGIN_INFO_SIZE 80

/* Called once for every reply of a discovery pass, one call at a time, on one SDK thread.
 * The record is valid only during the call. */
typedef void (*ZQ_DISCOVERY_CALLBACK)(const DiscoveredDevice* device, void* user);

ZQ_NETSDK_API int ZQ_NET_DVR_Init(void);
ZQ_NETSDK_API int ZQ_NET_DVR_Cleanup(void);
ZQ_NETSDK_API int ZQ_NET_DVR_SetDiscoveryCallBack(ZQ_DISCOVERY_CALLBACK callback, void* user);

/* Runs one discovery pass and returns when it is over; every reply has been delivered by then. */
ZQ_NETSDK_API int ZQ_NET_DVR_StartDiscoveryIPC(void);
/* Makes a running start return; harmless when none runs. */
ZQ_NETSDK_API int ZQ_NET_DVR_StopDiscoveryIPC(void);

/* Returns a login handle, or -1 when the login failed. */
ZQ_NETSDK_API int32_t ZQ_NET_DVR_Login(const char* address, uint16_t port, const char* user,
                                       const char* password, void* loginInfo);
/* Nonzero when the buffer was filled. */
ZQ_NETSDK_API int ZQ_NET_DVR_GetDVRConfig(int32_t login, uint32_t command, int32_t channel,
                                          void* buffer, uint32_t size, uint32_t* returned);
ZQ_NETSDK_API int ZQ_NET_DVR_Logout(int32_t login);

/* Sends the whole record to the device it names (by SN and Eth0.MAC); nonzero when the
 * device acknowledged the change. */
ZQ_NETSDK_API int ZQ_NET_DVR_ModifyIPC(const DiscoveredDevice* device);

/* Our own additions, beside the nine: the site's ONVIF passwords, and what became of a device's
 * ONVIF read. Neither is needed to use the nine. */

/* One user and password offered to ONVIF devices, each zero-terminated within its width (the
 * widths of a record's User.U and User.P). */
typedef struct ZQ_OnvifUser {
    char U[32];
    char P[16];
} ZQ_OnvifUser;

#define ZQ_ONVIF_MAX_USERS 64

/* Replaces the users and passwords offered to ONVIF devices (after anonymous, in order; a repeat
 * is dropped) from the next device read on; ZQ_NETSDK_ONVIF_USERS gives the first list. A change
 * forgets which pairs each device refused. 1 when taken; 0 before ZQ_NET_DVR_Init, for more than
 * ZQ_ONVIF_MAX_USERS entries, a null array with entries, or an entry with an empty user or a
 * text that fills its whole field; nothing changes then. count 0 leaves anonymous only. */
ZQ_NETSDK_API int ZQ_NET_DVR_SetOnvifUsers(const ZQ_OnvifUser* users, uint32_t count);

/* What became of a device's ONVIF read in the last discovery pass, found by its SN and Eth0.MAC
 * as ZQ_NET_DVR_ModifyIPC finds it. */
#define ZQ_ONVIF_NONE 0           /* not an ONVIF device of the last pass (or before Init) */
#define ZQ_ONVIF_READ 1           /* read through its device service */
#define ZQ_ONVIF_NEEDS_PASSWORD 2 /* it refused every user and password offered: locked */
#define ZQ_ONVIF_NO_ANSWER 3      /* its device service did not answer within the pass */
/* its service is on a host other than the one that answered the probe: listed from the probe,
 * and sent nothing */
#define ZQ_ONVIF_XADDR_ELSEWHERE 4
ZQ_NETSDK_API int ZQ_NET_DVR_GetOnvifState(const DiscoveredDevice* device);

/* Waiting for an ONVIF device to come back after a move. ZQ_NET_DVR_WatchOnvifHello starts
 * listening for the WS-Discovery Hello devices send when they are back: on the group
 * 239.255.255.250 of every card when a target is `all` or `broadcast`, else on the loopback port
 * ZQ_NETSDK_ONVIF_HELLO_PORT; 1 when listening (also when already), 0 when there is nowhere to
 * listen. Call it before ZQ_NET_DVR_ModifyIPC, so that a quick Hello is not missed.
 * ZQ_NET_DVR_WaitOnvifHello gives the service host of the next Hello heard since (a dotted
 * address, written into `address`, 16 bytes, when not null), waiting up to `waitMs`: 1 when one
 * came, 0 when none did, without a watch, or when ZQ_NET_DVR_Cleanup ends the wait. A Hello is
 * only a sign: ZQ_NET_DVR_IsOnvifServedAt is 1 when the last pass read `device` whole through
 * its device service at `address` (dotted IPv4), which is what confirms a move. */
ZQ_NETSDK_API int ZQ_NET_DVR_WatchOnvifHello(void);
ZQ_NETSDK_API int ZQ_NET_DVR_WaitOnvifHello(char* address, uint32_t waitMs);
ZQ_NETSDK_API int ZQ_NET_DVR_IsOnvifServedAt(const DiscoveredDevice* device, const char* address);

#ifdef __cplusplus
} /* extern "C" */

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "records are exchanged as little-endian bytes");

static_assert(sizeof(NetInterface) == 100);
static_assert(offsetof(NetInterface, IP) == 0);
static_assert(offsetof(NetInterface, Mask) == 16);
static_assert(offsetof(NetInterface, GW) == 32);
static_assert(offsetof(NetInterface, DNS1) == 48);
static_assert(offsetof(NetInterface, DNS2) == 64);
static_assert(offsetof(NetInterface, MAC) == 80);
static_assert(offsetof(NetInterface, reserved) == 86);

static_assert(sizeof(DiscoveredDevice) == 468);
static_assert(offsetof(DiscoveredDevice, Eth0) == 0);
static_assert(offsetof(DiscoveredDevice, Eth0.IP) == 0);
static_assert(offsetof(DiscoveredDevice, Eth0.Mask) == 16);
static_assert(offsetof(DiscoveredDevice, Eth0.GW) == 32);
static_assert(offsetof(DiscoveredDevice, Eth0.DNS1) == 48);
static_assert(offsetof(DiscoveredDevice, Eth0.DNS2) == 64);
static_assert(offsetof(DiscoveredDevice, Eth0.MAC) == 80);
static_assert(offsetof(DiscoveredDevice, Wifi) == 100);
static_assert(offsetof(DiscoveredDevice, Wifi.IP) == 100);
static_assert(offsetof(DiscoveredDevice, Wifi.MAC) == 180);
static_assert(offsetof(DiscoveredDevice, G3) == 200);
static_assert(offsetof(DiscoveredDevice, G3.IP) == 200);
static_assert(offsetof(DiscoveredDevice, G3.MAC) == 280);
static_assert(offsetof(DiscoveredDevice, Port.Private) == 300);
static_assert(offsetof(DiscoveredDevice, Port.Http) == 302);
static_assert(offsetof(DiscoveredDevice, Port.Rtsp) == 304);
static_assert(offsetof(DiscoveredDevice, reserved1) == 306);
static_assert(offsetof(DiscoveredDevice, SN) == 308);
static_assert(offsetof(DiscoveredDevice, User.U) == 356);
static_assert(offsetof(DiscoveredDevice, User.P) == 388);
static_assert(offsetof(DiscoveredDevice, Model) == 404);
static_assert(offsetof(DiscoveredDevice, Version) == 436);
static_assert(offsetof(DiscoveredDevice, BuildDate) == 440);
static_assert(offsetof(DiscoveredDevice, reserved2) == 444);

static_assert(sizeof(ZQ_OnvifUser) == 48);
static_assert(sizeof(ZQ_ConfigEntry) == 304);
static_assert(offsetof(ZQ_ConfigEntry, Value) == 48);
static_assert(sizeof(ZQ_ConfigBlock) == 3040);
#endif

#endif /* ZQ_NETSDK_H */
