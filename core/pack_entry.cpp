// Reading one entry of a pack: its fixed fields, the stored bytes (inflated where compressed) and the
// repair of damaged blocks from the entry's parity.
#include "core/pack_archive.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/codecs.h"
#include "core/engine_globals.h"
#include "core/errors.h"
#include "core/file_location.h"
#include "core/kx_format_consts.h"
#include "core/kx_hash.h"
#include "core/kx_limits.h"
#include "platform/plat_file.h"

int VerifyAndRepair(SUBFILE* pSub, uint8_t* pBuf, int32_t nLen, uint32_t dwChecksum, const char* pszName)
{
    if (nLen < 0) return -1;
    const size_t nBytes = static_cast<size_t>(nLen);
    if (MurmurHash2(pBuf, nBytes, 0) == dwChecksum) return 0;

    int32_t nParity = 0, nBlocks = 0;
    if (ReadSubfileInt32(pSub, &nParity) != 0 || nParity != KX_PACK_BLOCK) return -1;
    const size_t nExpected = (nBytes + KX_PACK_BLOCK - 1) / KX_PACK_BLOCK;
    if (ReadSubfileInt32(pSub, &nBlocks) != 0 || nBlocks < 0 || static_cast<size_t>(nBlocks) != nExpected) return -1;
    std::vector<uint8_t> checks(nExpected * 2);
    uint8_t abParity[KX_PACK_BLOCK];
    if (ReadSubfile(pSub, checks.data(), static_cast<int64_t>(checks.size())) != static_cast<int64_t>(checks.size()) ||
        ReadSubfile(pSub, abParity, KX_PACK_BLOCK) != KX_PACK_BLOCK)
        return -1;

    // X: the XOR of the blocks as read, fixed for the whole repair. Y: the XOR of the blocks as
    // they are now, kept current, so "the XOR of every other block" is Y ^ block j.
    uint8_t abX[KX_PACK_BLOCK] = {};
    for (size_t i = 0; i < nBytes; ++i) abX[i % KX_PACK_BLOCK] ^= pBuf[i];
    uint8_t abY[KX_PACK_BLOCK];
    std::memcpy(abY, abX, sizeof abY);
    for (size_t j = 0; j < nExpected; ++j) {
        uint8_t* pBlock = pBuf + j * KX_PACK_BLOCK;
        const size_t nBlock = std::min<size_t>(KX_PACK_BLOCK, nBytes - j * KX_PACK_BLOCK);
        const uint16_t wCheck = static_cast<uint16_t>(checks[2 * j] | checks[2 * j + 1] << 8);
        if (static_cast<uint16_t>(ComputeCRC32(pBlock, nBlock)) == wCheck) continue;
        for (size_t k = 0; k < nBlock; ++k) {
            if (abParity[k] == abX[k]) continue;
            const uint8_t bOld = pBlock[k];
            const uint8_t bNew = static_cast<uint8_t>(abParity[k] ^ abY[k] ^ bOld);
            pBlock[k] = bNew;
            abY[k] = static_cast<uint8_t>(abY[k] ^ bOld ^ bNew);
        }
    }
    return MurmurHash2(pBuf, nBytes, 0) == dwChecksum ? 1 : -1;
}

namespace {
// The fixed fields after an entry's type byte.
struct PACK_ENTRY_INFO {
    uint8_t bCompression;
    int32_t nSize;
    int32_t nStored;
    int64_t llOffset;
    uint32_t dwChecksum;
};
}  // namespace

static int ReadEntryInfo(SUBFILE* pSub, int64_t llAt, PACK_ENTRY_INFO* pInfo)
{
    int32_t nChecksum = 0;
    if (SeekSubfile(pSub, llAt) != 0 || ReadSubfileByte(pSub, &pInfo->bCompression) != 0 ||
        ReadSubfileInt32(pSub, &pInfo->nSize) != 0 || ReadSubfileInt32(pSub, &pInfo->nStored) != 0 ||
        ReadSubfileInt64(pSub, &pInfo->llOffset) != 0 || ReadSubfileInt32(pSub, &nChecksum) != 0)
        return -1;
    pInfo->dwChecksum = static_cast<uint32_t>(nChecksum);
    return 0;
}

// Reads the compressed bytes and inflates them into pOut (nSize bytes). The decoded length must be
// exactly the entry's size. 0, -2 damaged or not decodable, -3 no memory (reported).
static int InflateEntry(SUBFILE* pSub, const PACK_ENTRY_INFO& info, uint8_t* pOut, const char* pszPack,
                        const char* pszName)
{
    uint8_t* pStored = static_cast<uint8_t*>(std::malloc(info.nStored > 0 ? static_cast<size_t>(info.nStored) : 1));
    if (!pStored) {
        ReportErrorF(KX_ERR_FILE_NO_MEMORY, 1, pszName);
        return -3;
    }
    if (ReadSubfile(pSub, pStored, info.nStored) != info.nStored) {
        std::free(pStored);
        ReportErrorF(KX_ERR_PACK_DAMAGED, 1, pszPack, pszName);
        return -2;
    }
    int nResult = 0;
    for (int nTry = 0;; ++nTry) {
        uint32_t nOut = static_cast<uint32_t>(info.nSize);
        int z = g_pfnUncompress ? g_pfnUncompress(pOut, &nOut, pStored, static_cast<uint32_t>(info.nStored))
                                : KX_Z_MEM_ERROR;
        // Output shorter than the entry's size is damage too: the rest of the buffer would be garbage.
        if (z == KX_Z_OK && nOut != static_cast<uint32_t>(info.nSize)) z = KX_Z_DATA_ERROR;
        if (z == KX_Z_OK) break;
        if (z == KX_Z_DATA_ERROR && nTry == 0) {
            if (VerifyAndRepair(pSub, pStored, info.nStored, info.dwChecksum, pszName) >= 0) continue;
            ReportErrorF(KX_ERR_PACK_DAMAGED, 1, pszPack, pszName);
        } else if (z == KX_Z_DATA_ERROR) {
            ReportErrorF(KX_ERR_PACK_DAMAGED, 1, pszPack, pszName);
        } else if (z == KX_Z_BUF_ERROR) {
            ReportErrorF(KX_ERR_EXPAND_BUFFER, 1, pszName);
        } else {
            ReportErrorF(KX_ERR_EXPAND_NO_MEMORY, 1, pszName);
        }
        nResult = -2;
        break;
    }
    std::free(pStored);
    return nResult;
}

int ReadPackEntry(FILE_LOCATION* pLoc, const char* pszName)
{
    char szPath[KX_MAX_PATH];
    SUBFILE sub;
    const bool bKnown = pLoc->nPack >= 0 && pLoc->nPack < g_nPacks && g_apszPackPath[pLoc->nPack];
    const char* pszPack = bKnown ? g_apszPackPath[pLoc->nPack] : "";
    if (bKnown && pLoc->bDamaged) {
        // Its stored name or type byte was altered (FindPackEntry): the data cannot be trusted.
        ReportErrorF(KX_ERR_PACK_DAMAGED, 1, pszPack, pszName);
        return -2;
    }
    if (!bKnown || BuildPackOpenPath(szPath, sizeof szPath, pLoc->nPack) != 0 || OpenSubfile(&sub, szPath) != 0) {
        ReportErrorF(KX_ERR_PACK_OPEN, 1, pszPack);
        return -3;
    }
    PACK_ENTRY_INFO info{};
    const int64_t llFileSize = SubfileSize(&sub);
    bool bSound = ReadEntryInfo(&sub, pLoc->llDataOffset, &info) == 0;
    if (bSound && info.bCompression > 1) {
        CloseSubfile(&sub);
        ReportErrorF(KX_ERR_PACK_OPEN, 1, pszPack);
        return -3;
    }
    // Every size and offset must lie inside the file. A stored entry holds exactly its size; a
    // compressed one cannot decode to more than zlib's largest ratio (about 1032 to 1) allows.
    bSound = bSound && info.nSize >= 0 && info.nStored >= 0 && info.llOffset >= 0 && llFileSize >= 0 &&
             info.llOffset <= llFileSize - info.nStored &&
             (info.bCompression == 1 ? info.nSize <= static_cast<int64_t>(info.nStored) * 1032 + 64
                                     : info.nStored == info.nSize) &&
             SeekSubfile(&sub, info.llOffset) == 0;
    if (!bSound) {
        CloseSubfile(&sub);
        ReportErrorF(KX_ERR_PACK_DAMAGED, 1, pszPack, pszName);
        return -2;
    }
    uint8_t* pData = static_cast<uint8_t*>(std::malloc(info.nSize > 0 ? static_cast<size_t>(info.nSize) : 1));
    if (!pData) {
        CloseSubfile(&sub);
        ReportErrorF(KX_ERR_FILE_NO_MEMORY, 1, pszName);
        return -3;
    }
    int nResult = 0;
    if (info.bCompression == 0) {
        if (ReadSubfile(&sub, pData, info.nStored) != info.nStored ||
            VerifyAndRepair(&sub, pData, info.nStored, info.dwChecksum, pszName) < 0) {
            ReportErrorF(KX_ERR_PACK_DAMAGED, 1, pszPack, pszName);
            nResult = -2;
        }
    } else {
        nResult = InflateEntry(&sub, info, pData, pszPack, pszName);
    }
    CloseSubfile(&sub);
    if (nResult != 0) {
        std::free(pData);
        return nResult;
    }
    pLoc->pData = pData;
    pLoc->nSize = info.nSize;
    return 0;
}
