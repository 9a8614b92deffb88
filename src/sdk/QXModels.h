#pragma once
// Result records of the native SDK. Every JSON key is the field name; a key a record lacks is ignored
// and a missing key leaves the field at its default (absent text, 0, false, absent list or record).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/Json.h"

namespace QXSDK::Model {

using Text = std::optional<std::string>;

struct QXBaseModel {
    Text msg;
    int32_t status = 0;
    bool isSuccess = false;
    JSON_FIELDS(msg, status, isSuccess)
};

struct QXLoginModel : QXBaseModel {
    Text uid;
    Text token;
    Text openId;
    Text account;
    JSON_FIELDS(msg, status, isSuccess, uid, token, openId, account)
};

struct QXPayModel : QXBaseModel {
    Text productId;
    Text gameOrderId;
    int32_t isProduction = 0;
    JSON_FIELDS(msg, status, isSuccess, productId, gameOrderId, isProduction)
};

struct ProductModel {
    Text productId;
    Text title;
    Text price;
    Text name;
    Text priceCurrencyCode;
    Text formatterPrice;
    Text productDescription;
    Text skuDetailsToken;
    JSON_FIELDS(productId, title, price, name, priceCurrencyCode, formatterPrice, productDescription, skuDetailsToken)
};

struct QXProductResultModel : QXBaseModel {
    std::optional<std::vector<ProductModel>> productList;
    JSON_FIELDS(msg, status, isSuccess, productList)
};

struct WatermarkModel {
    int64_t timestamp = 0;
    Text appid;
    JSON_FIELDS(timestamp, appid)
};

struct GmaeClubDataType {
    int32_t type = 0;
    JSON_FIELDS(type)
};

struct GmaeClubDataModel {
    std::optional<GmaeClubDataType> dataType;
    int64_t value = 0;
    JSON_FIELDS(dataType, value)
};

struct QXGetGameClubDataResultModel : QXBaseModel {
    std::optional<WatermarkModel> watermark;
    std::optional<std::vector<GmaeClubDataModel>> dataList;
    JSON_FIELDS(msg, status, isSuccess, watermark, dataList)
};

struct QXFeedbackModel {
    int32_t count = 0;
    JSON_FIELDS(count)
};

struct QXReviewModel {
    int32_t index = 0;
    JSON_FIELDS(index)
};

struct QXSensitiveWordModel {
    Text word;
    JSON_FIELDS(word)
};

struct Watermark {
    int64_t timestamp = 0;
    Text appid;
    JSON_FIELDS(timestamp, appid)
};

struct DataTypeItem {
    int32_t type = 0;
    JSON_FIELDS(type)
};

// `dataType` is not a serialised field of this record: its type is one the field-based utility does not
// read inside a DataItem, so it stays absent when a DataItem is parsed (and is not written either).
struct DataItem {
    std::optional<DataTypeItem> dataType;
    int32_t value = 0;
    JSON_FIELDS(value)
};

struct QXGameClubModel : QXBaseModel {
    std::optional<Watermark> watermark;
    std::optional<std::vector<DataItem>> dataList;
    JSON_FIELDS(msg, status, isSuccess, watermark, dataList)
};

struct QXChannelModel {
    Text appId;
    Text channel;
    bool isDebug = false;
    JSON_FIELDS(appId, channel, isDebug)
};

struct DeviceInfoModel {
    int64_t size = 0;
    JSON_FIELDS(size)
};

}  // namespace QXSDK::Model

namespace QuorvexSDKApp::Model {

// The channel configuration that "sdkChannelConfig" answers synchronously.
struct QXConfig {
    std::optional<std::string> channel;
    std::optional<std::string> channelDisplay;
    std::optional<std::string> appId;
    std::optional<std::string> appKey;
    std::optional<std::string> serviceUrl;
    std::optional<std::string> privacyUrl;
    std::optional<std::string> childUrl;
    std::optional<std::string> collectionUrl;
    std::optional<std::string> shareUrl;
    bool isDebug = false;
    int32_t orientation = 0;
    int32_t region = 0;
    int32_t netType = 0;
    int32_t age = 0;
    std::optional<std::string> desc;
    JSON_FIELDS(channel, channelDisplay, appId, appKey, serviceUrl, privacyUrl, childUrl, collectionUrl, shareUrl,
                isDebug, orientation, region, netType, age, desc)
};

}  // namespace QuorvexSDKApp::Model
