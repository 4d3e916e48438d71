// Software that tells the CRTC types apart, run in process from its snapshot:
// from_scratch.sna shows "CRTC 1 needed" and stops on the HD6845S, and runs
// its demo (which rewrites CRTC registers all frame long) on the UM6845R.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "chipset/crtc.h"
#include "chipset/io.h"
#include "storage/snapshot.h"
#include "tests/machine_fixture.h"

namespace {

int crtc_data_writes = 0;

void count_crtc_writes(bool is_write, uint16_t port, uint8_t)
{
    const uint8_t h = uint8_t(port >> 8);
    if (is_write && !(h & 0x40) && (h & 3) == 1) ++crtc_data_writes;
}

class CrtcTypeSoftware : public machine_fixture {
protected:
    void TearDown() override { io_observer = nullptr; }

    // The CRTC writes of frames 100-200 after the snapshot, on a CRTC type.
    int writes_on(int type, const std::string& snapshot)
    {
        cpc_settings.cpc_crtc_type = type;
        crtc_type_set(type);
        EXPECT_EQ(snapshot_file_load(snapshot.c_str()), SNAPSHOT_OK);
        run_frames(100);
        crtc_data_writes = 0;
        io_observer = count_crtc_writes;
        run_frames(100);
        io_observer = nullptr;
        return crtc_data_writes;
    }
};

TEST_F(CrtcTypeSoftware, FromScratchRunsOnType1Only)
{
    const std::string snapshot = std::string(CPC_SHARED_DIR) + "/software/from_scratch.sna";
    struct stat st;
    if (stat(snapshot.c_str(), &st) != 0) GTEST_SKIP() << snapshot << " not found: skipping";
    SKIP_WITHOUT_ROMS(boot(2));
    EXPECT_LT(writes_on(CRTC_TYPE_HD6845S, snapshot), 100) << "the still \"CRTC 1 needed\" screen";
    EXPECT_GT(writes_on(CRTC_TYPE_UM6845R, snapshot), 10000) << "the demo";
}

}  // namespace
